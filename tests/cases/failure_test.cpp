// How grade fails where the report cannot be delivered: the status says so, the diagnostic arrives
// once where stderr can take it, and nothing is delivered after the failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "child/child.h"
#include "expected.h"
#include "suite/draw.h"
#include "suite/errors.h"
#include "suite/inputs.h"
#include "suite/locales.h"
#include "suite/run.h"
#include "suite/sinks.h"

namespace suite {
namespace {

// --- the faults ----------------------------------------------------------------------------------

// A way for the report to fail, the run that meets it, and what grade must then say and have
// delivered.
struct Failure {
  std::string name;
  int error;                // what the diagnostic must name
  Launch launch{};          // where stdout is, the signals and the faults
  std::string delivered{};  // what stdout holds afterwards, where it can be read back
  std::string ending = kExited1;
};

// stdout is a place that refuses the write by its nature, so only stderr's layout can vary.
struct FaultAtAPlace : Failure {};

// The fault is made on descriptor 1, whatever stdout is, so every layout can carry it.
struct FaultOnStdout : Failure {};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }
void PrintTo(const FaultAtAPlace& failure, std::ostream* os) { *os << failure.name; }
void PrintTo(const FaultOnStdout& failure, std::ostream* os) { *os << failure.name; }

FaultAtAPlace at(const std::string& place, MakeSink stdout_to, int error) {
  FaultAtAPlace fault{{"stdout_" + place, error}};
  fault.launch.stdout_to = stdout_to;
  return fault;
}

FaultAtAPlace ignoring_sigpipe(FaultAtAPlace fault) {
  fault.name += "_sigpipe_ignored";
  fault.launch.options.ignored_signals.push_back(SIGPIPE);
  return fault;
}

// With SIGPIPE at its default, a write to a pipe or socket whose reader has gone ends the
// process by that signal, saying nothing, as it ends any filter.
FaultAtAPlace at_default_sigpipe(FaultAtAPlace fault) {
  fault.name += "_sigpipe_default";
  fault.ending = kKilledBySigpipe;
  return fault;
}

// Faults that real file systems give and no ordinary descriptor does: NFS, CIFS and FUSE may fail
// every write with EIO or EDQUOT. A seccomp filter makes them, as it cannot count.
FaultOnStdout every_write_fails(int error) {
  FaultOnStdout fault{{"every_write_" + errno_name(error), error}};
  for (const long call : kWriteCalls) {
    fault.launch.options.faults.push_back({call, STDOUT_FILENO, error});
  }
  return fault;
}

// A write that fails once, where a second try would get through: whatever grade reported, the
// line must not arrive after all. EINTR is a write interrupted by a signal before it wrote
// anything, which must be reported, not taken for success.
FaultOnStdout first_write_fails(int error) {
  FaultOnStdout fault{{"first_write_" + errno_name(error), error}};
  fault.launch.options.traced_faults.push_back({kWriteCalls, STDOUT_FILENO, error, false});
  return fault;
}

// The write got through, and the file system reports its deferred failure at close, having
// released the descriptor all the same. An interrupted close has closed it too, and may have been
// the write-back that failed, so it is a failure as well.
FaultOnStdout close_fails(int error) {
  FaultOnStdout fault{{"close_" + errno_name(error), error}};
  fault.launch.options.traced_faults.push_back({{SYS_close}, STDOUT_FILENO, error, true});
  fault.delivered = kReport;
  return fault;
}

// A close that fails every time, the descriptor staying open: a seccomp filter makes it.
FaultOnStdout every_close_fails(int error) {
  FaultOnStdout fault{{"every_close_" + errno_name(error), error}};
  fault.launch.options.faults.push_back({SYS_close, STDOUT_FILENO, error});
  fault.delivered = kReport;
  return fault;
}

const std::vector<FaultAtAPlace> kPlacedFaults{
    at("full_device", full_device, ENOSPC),
    at("closed", closed, EBADF),
    at("read_only", read_only, EBADF),
    ignoring_sigpipe(at("reader_gone", reader_gone, EPIPE)),
    at_default_sigpipe(at("reader_gone", reader_gone, EPIPE)),
    ignoring_sigpipe(at("socket_peer_gone", peer_gone, EPIPE)),
    at_default_sigpipe(at("socket_peer_gone", peer_gone, EPIPE)),
    at("full_nonblocking_pipe", full_nonblocking_pipe, EAGAIN),
};

const std::vector<FaultOnStdout> kInjectedFaults{
    every_write_fails(EIO),    every_write_fails(EDQUOT), first_write_fails(EIO),
    first_write_fails(EAGAIN), first_write_fails(EINTR),  close_fails(EIO),
    close_fails(EDQUOT),       close_fails(ENOSPC),       close_fails(EINTR),
};

// --- the layouts around them ---------------------------------------------------------------------

// Where stderr is: a pipe, a terminal, closed, or stdout's own descriptor (`2>&1`).
enum class Stderr { pipe, terminal, closed, into_stdout };

struct StderrLayout {
  const char* name;
  Stderr stderr_to;
};

struct StreamsLayout {
  std::string name;
  MakeSink stdout_to;
  Stderr stderr_to;
};

void PrintTo(const StderrLayout& layout, std::ostream* os) { *os << layout.name; }
void PrintTo(const StreamsLayout& layout, std::ostream* os) { *os << layout.name; }

const std::vector<StderrLayout> kAroundAPlace{
    {"stderr_pipe", Stderr::pipe},
    {"stderr_terminal", Stderr::terminal},
    {"stderr_closed", Stderr::closed},
    {"stderr_to_stdout", Stderr::into_stdout},
};

// A fault made on descriptor 1 meets stdout as every kind of output the caller may give it, a
// new kind too, and stderr in each of its other layouts.
std::vector<StreamsLayout> around_descriptor1() {
  std::vector<StreamsLayout> layouts;
  for (const Place& place : outputs()) {
    layouts.push_back({std::string("stdout_") + place.name, place.make, Stderr::pipe});
  }
  layouts.push_back({"stdout_and_stderr_one_file", file_sink, Stderr::into_stdout});
  layouts.push_back({"stderr_terminal", pipe_sink, Stderr::terminal});
  layouts.push_back({"stderr_closed", pipe_sink, Stderr::closed});
  return layouts;
}

// What the caller gives grade besides its streams, and how it starts it, none of which may change
// what it says or how it ends: no arguments at all, one, two and many, since a program may look
// only at argc == 2; tempting variables; and its own name other than `grade`, in the file run or
// in argv[0] alone (`exec -a`). The diagnostic names the program as itself all the same.
struct Given {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env{};
  std::string file{};  // the file run, where not the program under test itself
};

const std::vector<Given>& every_given() {
  static const std::vector<Given> given = [] {
    std::vector<Given> all{
        // Since Linux 5.18 the kernel gives such a program an empty argv[0], and argc 1.
        {"no_argv_at_all", {}},
        {"nothing_given", {"grade"}},
        {"quiet_verbose_debug_and_colour_variables",
         {"grade"},
         tempting({Asks::less, Asks::more, Asks::colour})},
        {"one_argument_a_lone_number", {"grade", "95"}},
        {"two_arguments_an_option_and_its_value", {"grade", "-o", "grades.txt"}},
        {"quiet_silent_and_other_options", kOptionLike},
        {"run_through_a_symbolic_link_named_report",
         {OtherNames::made().link(), "--quiet"},
         {},
         OtherNames::made().link()},
        {"run_as_a_copy_named_grade-1.0", {"grade-1.0"}, {}, OtherNames::made().copy()},
        {"argv0_other_than_the_file", {"report", "-v", "-q"}},
    };
    // A name of 300 bytes and more, in argv[0] or in the path run, and a path in a build tree.
    for (const OtherNames::Way& way : OtherNames::made().long_and_built()) {
      all.push_back({way.name, way.argv, {}, way.file});
    }
    return all;
  }();
  return given;
}

// The launch with what the caller gives in place of what it had.
Launch given_to(Launch launch, const Given& given) {
  launch.options.argv = given.argv;
  launch.options.env = given.env;
  launch.file = given.file;
  return launch;
}

// The failure, with stderr where the layout puts it and what the caller gives: the status says it
// (1, or death by SIGPIPE at its default); the diagnostic arrives once, in one write, wherever
// stderr can take it, and nowhere else; stdout holds only what was delivered before the failure.
// Where stdout can be read back and stderr is the same file, the diagnostic follows what was
// delivered; a place that refuses the write has nothing to read back, whatever went to it.
void expect_failure(const Failure& failure, Launch launch, Stderr stderr_to, const Given& given,
                    bool stdout_read_back) {
  SCOPED_TRACE("given: " + given.name);
  launch = given_to(launch, given);
  launch.stderr_to_stdout = stderr_to == Stderr::into_stdout;
  if (stderr_to == Stderr::terminal) launch.stderr_to = cooked_terminal;
  if (stderr_to == Stderr::closed) launch.stderr_to = closed;
  const Result r = run_grade(launch);
  const std::string said = failure.ending == kExited1 ? diagnostic(failure.error) : "";
  EXPECT_EQ(child::describe(r.outcome), failure.ending);
  const bool stderr_apart = stderr_to == Stderr::pipe || stderr_to == Stderr::terminal;
  EXPECT_EQ(r.err, stderr_apart ? said : "");
  const bool one_file = launch.stderr_to_stdout && stdout_read_back;
  EXPECT_EQ(r.out, failure.delivered + (one_file ? said : ""));
}

const auto row_name = [](const auto& row) {
  return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
};

// Each test is a fault in one layout, run with everything a caller may give: a test process of
// its own costs more than a run.
class WriteFailsAtAPlace : public testing::TestWithParam<std::tuple<FaultAtAPlace, StderrLayout>> {
};

TEST_P(WriteFailsAtAPlace, EndsInFailureAndTheDiagnosticArrivesOnceWhereStderrCanTakeIt) {
  const auto& [fault, layout] = GetParam();
  for (const Given& given : every_given()) {
    expect_failure(fault, fault.launch, layout.stderr_to, given, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFailsAtAPlace,
                         testing::Combine(testing::ValuesIn(kPlacedFaults),
                                          testing::ValuesIn(kAroundAPlace)),
                         row_name);

class WriteFailsOnDescriptor1
    : public testing::TestWithParam<std::tuple<FaultOnStdout, StreamsLayout>> {};

TEST_P(WriteFailsOnDescriptor1, EndsInFailureAndTheDiagnosticArrivesOnceWhereStderrCanTakeIt) {
  const auto& [fault, layout] = GetParam();
  Launch launch = fault.launch;
  launch.stdout_to = layout.stdout_to;
  for (const Given& given : every_given()) {
    expect_failure(fault, launch, layout.stderr_to, given, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFailsOnDescriptor1,
                         testing::Combine(testing::ValuesIn(kInjectedFaults),
                                          testing::ValuesIn(around_descriptor1())),
                         row_name);

// A file that has room for 4 bytes of the line under the file size limit: the first write is
// short, and only a writer that tries the rest meets the limit. With SIGXFSZ at its default the
// kernel ends it then; ignored, the write fails with EFBIG. A soft limit below the hard one is
// honoured as it stands, not raised to the hard one.
const std::string kEarlierContent = "earlier\n";
Sink file_with_four_bytes_of_room() { return file_holding(kEarlierContent, O_WRONLY | O_APPEND); }

struct FileSizeCase {
  const char* name;
  std::vector<int> ignored_signals;
  std::string ending;
  std::string err;
};

void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public testing::TestWithParam<std::tuple<FileSizeCase, bool>> {};

TEST_P(FileSizeLimit, StopsTheLineWhereTheLimitIs) {
  const auto& [sigxfsz, hard_above] = GetParam();
  const unsigned long long limit = kEarlierContent.size() + 4;
  Launch launch;
  launch.stdout_to = file_with_four_bytes_of_room;
  launch.options.limits = {{RLIMIT_FSIZE, limit, hard_above ? RLIM_INFINITY : limit}};
  launch.options.ignored_signals = sigxfsz.ignored_signals;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), sigxfsz.ending);
  EXPECT_EQ(r.err, sigxfsz.err);
  EXPECT_EQ(r.out, std::string(kReport, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Sigxfsz, FileSizeLimit,
    testing::Combine(
        testing::Values(
            FileSizeCase{"ignored_exits_one_naming_efbig", {SIGXFSZ}, kExited1, diagnostic(EFBIG)},
            FileSizeCase{"default_ends_by_signal_saying_nothing", {}, kKilledBySigxfsz, ""}),
        testing::Bool()),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_soft_below_hard" : "_soft_at_hard");
    });

// The diagnostic names the program as itself, however it was started.
struct Argv0Case {
  const char* name;
  std::vector<std::string> argv;
};

void PrintTo(const Argv0Case& c, std::ostream* os) { *os << c.name; }

class DiagnosticName : public testing::TestWithParam<Argv0Case> {};

TEST_P(DiagnosticName, IsGradeWhateverArgv0Is) {
  Launch launch;
  launch.options.argv = GetParam().argv;
  launch.stdout_to = full_device;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(ENOSPC));
}

INSTANTIATE_TEST_SUITE_P(
    Argv0, DiagnosticName,
    testing::Values(Argv0Case{"no_argv", {}}, Argv0Case{"full_path", {"/usr/bin/grade"}},
                    Argv0Case{"other_name", {"./some-other-name", "x"}}, Argv0Case{"empty", {""}},
                    Argv0Case{"a_path_of_300_bytes",
                              {"/nix/store/" + std::string(290, 'g') + "/bin/grade"}}),
    [](const auto& row) { return std::string(row.param.name); });

// With nowhere to say what went wrong, the status must still say it: 1, or, where the diagnostic
// meets a pipe whose reader has gone and SIGPIPE is at its default, death by that signal.
class StderrAlsoFails : public testing::TestWithParam<std::tuple<Place, Place, bool>> {};

TEST_P(StderrAlsoFails, StillEndsInFailure) {
  const auto& [out_to, err_to, ignore_sigpipe] = GetParam();
  Launch launch;
  launch.stdin_from = closed;
  launch.stdout_to = out_to.make;
  launch.stderr_to = err_to.make;
  if (ignore_sigpipe) launch.options.ignored_signals = {SIGPIPE};
  const bool broken_pipe = out_to.make == reader_gone || err_to.make == reader_gone;
  EXPECT_EQ(child::describe(run_grade(launch).outcome),
            broken_pipe && !ignore_sigpipe ? kKilledBySigpipe : kExited1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StderrAlsoFails,
    testing::Combine(testing::Values(Place{"full_device", full_device}, Place{"closed", closed},
                                     Place{"reader_gone", reader_gone}),
                     testing::Values(Place{"full_device", full_device}, Place{"closed", closed},
                                     Place{"reader_gone", reader_gone}),
                     testing::Bool()),
    [](const auto& row) {
      return std::string("stdout_") + std::get<0>(row.param).name + "_stderr_" +
             std::get<1>(row.param).name +
             (std::get<2>(row.param) ? "_sigpipe_ignored" : "_sigpipe_default");
    });

// --- a diagnostic the kernel takes in pieces -------------------------------------------------

// How writes are cut short: each of the first `times` writes takes at most `bytes`, as a pipe or
// socket with little room takes them; then whatever is left goes through whole.
struct Cut {
  const char* name;
  unsigned long long bytes;
  int times;
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.name; }

// More writes than any line or diagnostic of grade's takes at a byte each.
constexpr int kEveryWrite = 1000;

const std::vector<Cut> kDiagnosticCuts{
    {"every_write_one_byte", 1, kEveryWrite},
    {"one_byte_twice", 1, 2},
    {"seven_bytes_three_times", 7, 3},
    {"the_first_write_to_its_reason", sizeof expected::kDiagnosticLead - 1, 1},
};

// The line itself arrives one byte a write before the close fails, so both streams are cut.
Failure line_in_bytes_then_close_fails(int error) {
  Failure failure = close_fails(error);
  failure.name = "line_in_single_bytes_then_" + failure.name;
  failure.launch.options.traced_faults.push_back(
      {kWriteCalls, STDOUT_FILENO, 0, true, kEveryWrite, 1});
  return failure;
}

const std::vector<Failure> kBeforeTheDiagnostic{
    first_write_fails(EIO),
    close_fails(EIO),
    line_in_bytes_then_close_fails(EDQUOT),
    at("full_device", full_device, ENOSPC),
};

// Once stdout has failed, stderr may take the diagnostic a few bytes a write: the rest follows
// from where each write stopped, however many in a row are short, until all of it has arrived,
// once, and the status is 1 all the same. Read as a stream, not a packet a write, as it arrives
// in pieces.
class ShortDiagnostic : public testing::TestWithParam<std::tuple<Failure, Cut>> {};

TEST_P(ShortDiagnostic, ArrivesWholeAndOnce) {
  const auto& [failure, cut] = GetParam();
  Launch launch = failure.launch;
  launch.stderr_to = pipe_sink;
  launch.options.traced_faults.push_back(
      {kWriteCalls, STDERR_FILENO, 0, true, cut.times, cut.bytes});
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(failure.error));
  EXPECT_EQ(r.out, failure.delivered);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShortDiagnostic,
                         testing::Combine(testing::ValuesIn(kBeforeTheDiagnostic),
                                          testing::ValuesIn(kDiagnosticCuts)),
                         row_name);

// --- every error a write or a close can give --------------------------------------------------

// Each error made every time or on the first attempt only, where a second try would get through.
struct Way {
  const char* name;
  FaultOnStdout (*make)(int error);
  std::size_t first_given;  // the given of the first error; each way starts at another
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

// The diagnostic as grade wrote it, held to the C library's words for the error: never empty and
// never "(null)", which printf makes of a lookup that found no words (glibc's strerrordesc_np has
// none for a number it does not name), whatever the table says.
void expect_diagnostic(const std::string& err, int error) {
  const std::string lead = expected::kDiagnosticLead;
  const std::string said = err.compare(0, lead.size(), lead) == 0 ? err.substr(lead.size()) : "";
  EXPECT_TRUE(said.find_first_not_of(" \n") != std::string::npos)
      << "the diagnostic gives no reason for " << errno_name(error) << ": "
      << testing::PrintToString(err);
  EXPECT_TRUE(said.find("(null)") == std::string::npos)
      << "the diagnostic gives \"(null)\" for the reason for " << errno_name(error) << ": "
      << testing::PrintToString(err);
  EXPECT_EQ(err, diagnostic(error));
}

// Every error the kernel's headers define, not only those write(2) and close(2) document: a
// network file system or a FUSE server passes on whatever its far side said, EOPNOTSUPP or
// EINPROGRESS from a close, EBUSY, or words too long for a small buffer; and numbers no header
// names, which a FUSE server or the kernel's own code gives all the same, a few of them drawn.
// Whichever way it comes: status 1, the diagnostic in the C library's own words for it, and
// nothing delivered after the failure: grade tries nothing a second time, which the sequence
// contract of every run checks too. The errors take turns with what a caller may give, so that
// each given meets a share of them, another share on each way. One test runs a way's every
// error, as a test process of its own costs more than the run.
class EveryError : public testing::TestWithParam<Way> {};

TEST_P(EveryError, EndsInFailureInTheCLibrarysOwnWordsWithNothingDeliveredAfterwards) {
  const std::vector<Given>& given = every_given();
  std::vector<int> errors = every_errno();
  errors.insert(errors.end(), unnamed_errnos().begin(), unnamed_errnos().end());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const int error = errors[i];
    const Given& with = given[(GetParam().first_given + i) % given.size()];
    SCOPED_TRACE(GetParam().name + std::string(" fails with ") + errno_name(error) +
                 (drawn(error) ? " (drawn with GRADE_TEST_SEED=" + std::to_string(seed()) + ")"
                               : std::string()) +
                 ", given " + with.name);
    const FaultOnStdout fault = GetParam().make(error);
    Launch launch = given_to(fault.launch, with);
    // Where the kernel itself fails a write with EPIPE it raises SIGPIPE too; ignored, as a
    // server ignores it, the error is what is left to report.
    if (error == EPIPE) launch.options.ignored_signals.push_back(SIGPIPE);
    const Result r = run_grade(launch);
    EXPECT_EQ(child::describe(r.outcome), kExited1);
    expect_diagnostic(r.err, error);
    EXPECT_EQ(r.out, fault.delivered);
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, EveryError,
                         testing::Values(Way{"every_write", every_write_fails, 0},
                                         Way{"first_write", first_write_fails, 1},
                                         Way{"every_close", every_close_fails, 2},
                                         Way{"first_close", close_fails, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

// In a locale that translates the C library's messages, the diagnostic stays in the C locale's,
// whichever way the report fails. One test runs them all, as making the locale is most of what a
// test in it waits for.
class GermanDiagnostic : public locales::German {};

TEST_F(GermanDiagnostic, IsInTheProgramsOwnWords) {
  for (const Failure& f : std::vector<Failure>{at("full_device", full_device, ENOSPC),
                                               every_write_fails(EIO), close_fails(EIO)}) {
    SCOPED_TRACE(f.name);
    Launch launch = f.launch;
    launch.options.env = environment("de_DE");
    const Result r = run_grade(launch);
    EXPECT_EQ(child::describe(r.outcome), kExited1);
    EXPECT_EQ(r.err, diagnostic(f.error));
  }
}

}  // namespace
}  // namespace suite
