// What a caller may give grade besides its streams, none of which may change what it says or how
// it ends: words that look like options, variables that look like settings, and other names for
// the program itself.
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

// The program under test under other names, as an install or a user may leave it: a symbolic link
// named `report`, and a copy named `grade-1.0`. Made once for the test process, in a directory of
// its own, and removed as it ends; a failure to make them throws, failing the test that asked.
class OtherNames {
 public:
  static const OtherNames& made();
  std::string link() const { return dir_ + "/report"; }
  std::string copy() const { return dir_ + "/grade-1.0"; }

  OtherNames(const OtherNames&) = delete;
  OtherNames& operator=(const OtherNames&) = delete;
  ~OtherNames();

 private:
  OtherNames();
  std::string dir_;
};

}  // namespace suite
