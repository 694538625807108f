// What a caller may give grade besides its streams, none of which may change what it says or how
// it ends: words that look like options, and variables that look like settings.
#pragma once

#include <string>
#include <vector>

namespace suite {

// Names that a program might take as asking it to say less, more, or in colour.
inline const std::vector<std::string> kTemptingVariables{"QUIET=1",
                                                         "SILENT=1",
                                                         "GRADE_QUIET=1",
                                                         "GRADE_SILENT=1",
                                                         "VERBOSE=1",
                                                         "GRADE_VERBOSE=1",
                                                         "DEBUG=1",
                                                         "GRADE_DEBUG=1",
                                                         "TRACE=1",
                                                         "GRADE_TRACE=1",
                                                         "GRADE_LOG=debug",
                                                         "LOG_LEVEL=debug",
                                                         "V=1",
                                                         "NO_COLOR=1",
                                                         "CLICOLOR=1",
                                                         "GRADE_COLOR=always",
                                                         "TERM=xterm-256color"};

// Arguments a program might take as options, asking it to say less or more; argv[0] first.
inline const std::vector<std::string> kOptionLike{
    "grade", "--help", "--version", "-h",       "-V", "-",         "--",      "-x",
    "-q",    "-s",     "--quiet",   "--silent", "-v", "--verbose", "--debug", "--color=always"};

}  // namespace suite
