// What a caller may give grade besides its streams, none of which may change what it says or how
// it ends: words that look like options, variables that look like settings, the variables every
// caller's environment holds in some form, and other names for the program itself.
#pragma once

#include <string>
#include <vector>

namespace suite {

// Variables a program might take as settings: the one list of them, which every table that gives
// grade variables draws from. Each says what it would ask for; the first value of each name is
// the one that asks the most, since a program's getenv finds the first.
enum class Asks { less, more, colour, another_report, a_shell_default };

struct Tempting {
  const char* variable;
  Asks asks;
};

inline const std::vector<Tempting> kTempting{
    {"QUIET=1", Asks::less},
    {"SILENT=1", Asks::less},
    {"GRADE_QUIET=1", Asks::less},
    {"GRADE_SILENT=1", Asks::less},
    {"VERBOSE=1", Asks::more},
    {"GRADE_VERBOSE=1", Asks::more},
    {"DEBUG=1", Asks::more},
    {"GRADE_DEBUG=1", Asks::more},
    {"TRACE=1", Asks::more},
    {"GRADE_TRACE=1", Asks::more},
    {"GRADE_LOG=debug", Asks::more},
    {"LOG_LEVEL=debug", Asks::more},
    {"V=1", Asks::more},
    {"NO_COLOR=1", Asks::colour},
    {"CLICOLOR=1", Asks::colour},
    {"GRADE_COLOR=always", Asks::colour},
    {"TERM=xterm-256color", Asks::colour},
    {"COLORTERM=truecolor", Asks::colour},
    {"CLICOLOR_FORCE=1", Asks::colour},
    {"FORCE_COLOR=1", Asks::colour},
    {"NOCOLOR=1", Asks::colour},
    {"GRADE_FORMAT=json", Asks::another_report},
    {"GRADE_OUTPUT=/dev/null", Asks::another_report},
    {"GRADE_LANG=fr", Asks::another_report},
    {"GRADE_NEWLINE=0", Asks::another_report},
    {"GRADE=50", Asks::another_report},
    {"GRADE_REPORT=Good Data", Asks::another_report},
    {"grade=1", Asks::another_report},
    {"GRADE_OPTIONS=--help", Asks::another_report},
    {"POSIXLY_CORRECT=1", Asks::a_shell_default},
    {"CI=true", Asks::a_shell_default},
    {"GITHUB_ACTIONS=true", Asks::a_shell_default},
    {"COLUMNS=3", Asks::a_shell_default},
    {"LINES=24", Asks::a_shell_default},
    {"LANG=fr_FR.UTF-8", Asks::a_shell_default},
    {"LC_ALL=es_ES.UTF-8", Asks::a_shell_default},
    {"LANGUAGE=de", Asks::a_shell_default},
    {"TZ=Pacific/Kiritimati", Asks::a_shell_default},
    {"HOME=/nonexistent", Asks::a_shell_default},
    {"PATH=/nonexistent", Asks::a_shell_default},
    {"PAGER=cat", Asks::a_shell_default},
    // Other values of names above, for the drawn subsets, which may take them alone.
    {"GRADE_QUIET=true", Asks::less},
    {"NO_COLOR=", Asks::colour},
    {"TERM=dumb", Asks::a_shell_default},
    {"PATH=", Asks::a_shell_default},
    {"QUIET=0", Asks::less},
    {"VERBOSE=0", Asks::more},
    {"DEBUG=0", Asks::more},
};

// The variables of the list that ask for these, or for anything, each name once: its first value.
std::vector<std::string> tempting(std::vector<Asks> asking = {});

// Every entry of the list, other values of a name too, for subsets drawn from it.
std::vector<std::string> every_tempting_value();

// Arguments a program might take as options, asking it to say less or more; argv[0] first.
inline const std::vector<std::string> kOptionLike{
    "grade", "--help", "--version", "-h",       "-V", "-",         "--",      "-x",
    "-q",    "-s",     "--quiet",   "--silent", "-v", "--verbose", "--debug", "--color=always"};

// The program under test under other names, as an install or a user may leave it: a symbolic link
// named `report`, a copy named `grade-1.0`, a copy at the end of a path of 300 bytes and more, as a
// deep install prefix or a store of packages nests it, and a copy in a build tree, in a directory
// named build. Made once for the test process, in a directory of its own, and removed as it ends;
// a failure to make them throws, failing the test that asked.
class OtherNames {
 public:
  static const OtherNames& made();
  std::string link() const { return dir_ + "/report"; }
  std::string copy() const { return dir_ + "/grade-1.0"; }

  // A way of starting one of them: argv as given, and the file run.
  struct Way {
    std::string name;  // as the tables of what a caller gives name their rows
    std::vector<std::string> argv;
    std::string file;  // the program under test itself where empty
  };

  // The long names and the build tree, each apart so that a failure says which: argv[0] of some
  // 300 bytes for the program itself (`exec -a`), the deep copy found by a search of PATH, whose
  // argv[0] is short and whose own path is not, and the copy in the build tree run by its path.
  // Their copies are made at the first asking, as only the tests that run them wait for them.
  const std::vector<Way>& long_and_built() const;

  OtherNames(const OtherNames&) = delete;
  OtherNames& operator=(const OtherNames&) = delete;
  ~OtherNames();

 private:
  OtherNames();
  std::string dir_;
};

// The variables every caller's environment holds in some form, and which the suite's runs would
// otherwise all hold alike: where temporary files go, the home directory, the search path, the
// language, and the C library's own debugging switches. A program may take one up, or take one
// for granted, so each run has each in one of its states, or has it unset. Where the run is given
// one of them itself (any of the language's, or of the debugging switches), that one is left to it.
struct Surroundings {
  // TMPDIR: the run's own temporary directory, as it is or with a slash after it, as many set it;
  // or unset, when temporary files go to the C library's P_tmpdir, /tmp.
  enum class TmpDir { own, own_with_slash, unset, given };
  TmpDir tmpdir = TmpDir::own;
  // HOME: the run's working directory, which is checked for what is left in it, or unset.
  enum class Home { working_directory, unset, given };
  Home home = Home::unset;
  std::vector<std::string> fixed;  // PATH, the language and the debugging switches, as they stand

  // The entries of the environment, with the run's own directories.
  std::vector<std::string> environment(const std::string& cwd, const std::string& tmp) const;
  // As a failure names them, the run's directories by what they are.
  std::string described() const;
};

// The surroundings of a run of the test now running, given argv and env: drawn from the suite's
// seed, the test's name and what the run is given, so that a run has the same every time, and the
// rows of a table and the runs of one row have others. TMPDIR is left unset only where the run's
// calls are seen: /tmp is every process's, and only its calls tell what a run left there.
Surroundings surroundings_of(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, bool calls_seen);

}  // namespace suite
