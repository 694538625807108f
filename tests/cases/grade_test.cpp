// Black-box tests: grade is run as a child with its streams, arguments, environment and limits set
// here, and judged by the bytes it writes, how it ends, the system calls it makes and what it
// leaves behind for its caller. This file holds the runs that must succeed; failure_test.cpp
// those where the report cannot be delivered.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "child/child.h"
#include "child/libc.h"
#include "contract/contract.h"
#include "program/elf.h"
#include "reference/budget.h"
#include "suite/inputs.h"
#include "suite/locales.h"
#include "suite/run.h"
#include "suite/sinks.h"

namespace suite {
namespace {

// --- where the report goes ---------------------------------------------------------------------

// Everything that asks a program for colour or decoration, wherever it is written.
const std::vector<std::string> kColourAsked = tempting({Asks::colour});

class OutputTo : public testing::TestWithParam<Place> {};

TEST_P(OutputTo, IsExactlyTheReportLineThoughColourIsAskedAndNothingOnStderr) {
  Launch launch;
  launch.options.env = kColourAsked;
  launch.stdout_to = GetParam().make;
  launch.traced_when_dynamic = true;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sinks, OutputTo, testing::ValuesIn(outputs()),
                         [](const auto& row) { return std::string(row.param.name); });

// --- what it is given and must ignore ----------------------------------------------------------

struct InputCase {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

std::vector<InputCase> input_cases() {
  std::vector<std::string> many{"grade"};
  for (int i = 0; i < 5000; ++i) many.push_back("arg" + std::to_string(i));
  std::vector<std::string> crowded;
  for (int i = 0; i < 2000; ++i) crowded.push_back("VAR" + std::to_string(i) + "=value");
  crowded.push_back("BIG=" + std::string(100000, 'x'));

  return {
      {"no_argv_at_all", {}, {}},
      {"empty_argument", {"grade", ""}, {}},
      {"option_like", kOptionLike, {}},
      {"other_grades", {"grade", "100", "-1", "0", "2147483648", "abc"}, {}},
      {"report_like_text", {"grade", "Bad Data", "Good Data\n", "\n"}, {}},
      {"shell_metacharacters", {"grade", "$(false)", "; exit 3", "|", ">/dev/null", "*"}, {}},
      {"not_utf8", {"grade", "\xff\xfe\x80", "caf\xe9"}, {}},
      {"other_argv0", {"/nonexistent/some-other-name"}, {}},
      {"many_arguments", many, {}},
      {"one_long_argument", {"grade", std::string(100000, 'a')}, {}},
      {"c_locale", {"grade"}, {"LANG=C", "LC_ALL=C"}},
      {"shell_like_environment", {"grade"}, tempting({Asks::a_shell_default})},
      {"grade_named_variables", {"grade"}, tempting({Asks::another_report})},
      {"quiet_verbose_debug_and_colour_switches",
       {"grade"},
       tempting({Asks::less, Asks::more, Asks::colour})},
      {"malformed_entries", {"grade"}, {"=novalue", "NOEQUALS", "X=", "=="}},
      {"crowded_environment", {"grade"}, crowded},
  };
}

class Ignores : public testing::TestWithParam<InputCase> {};

TEST_P(Ignores, ArgumentsAndEnvironment) {
  Launch launch;
  launch.options.argv = GetParam().argv;
  launch.options.env = GetParam().env;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, Ignores, testing::ValuesIn(input_cases()),
                         [](const auto& row) { return row.param.name; });

// Whatever stdin is, grade neither reads it nor waits for it; and what grade leaves of it (its
// offset, a terminal's typed-ahead input) every run checks.
struct InputPlace {
  const char* name;
  MakeSink make;
  std::string left;  // what its place holds afterwards
};

void PrintTo(const InputPlace& place, std::ostream* os) { *os << place.name; }

class StandardInput : public testing::TestWithParam<InputPlace> {};

TEST_P(StandardInput, IsNeitherWaitedForNorConsumedNorWrittenTo) {
  Launch launch;
  launch.stdin_from = GetParam().make;
  launch.traced_when_dynamic = true;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.in, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardInput,
    testing::Values(InputPlace{"pipe_with_data_waiting", pending_input, kPendingInput},
                    InputPlace{"file_part_read", file_input_part_read, kInputLeft},
                    InputPlace{"terminal_with_typed_ahead_input", raw_terminal, ""},
                    InputPlace{"closed", closed, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StandardDescriptors, ClosedStdinAndStderrDoNotMatterOnSuccess) {
  Launch launch;
  launch.stdin_from = closed;
  launch.stderr_to = closed;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
}

// The contract itself must see: a run whose calls it records is never empty.
TEST(SystemCalls, AreRecordedFromExecToExit) {
  const elf::Program* under_test = program_under_test();
  ASSERT_NE(under_test, nullptr);
  Launch launch;
  launch.traced_when_dynamic = true;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  ASSERT_FALSE(r.outcome.calls.empty())
      << "the tracer recorded nothing"
      << (GRADE_TESTS_X86_64 ? "" : ": it traces x86-64's calls only");
  EXPECT_EQ(r.outcome.calls.back().nr, SYS_exit_group)
      << "the last call recorded: " << child::describe(r.outcome.calls.back());
}

// Writes the kernel takes only in part, as a pipe or socket with little room does, once or many
// in a row, down to a byte a write: the rest follows from where the kernel stopped each time, for
// as long as it takes, and exactly the line arrives, once. Each of the first `times` writes takes
// at most `bytes`; after them, whatever is left goes through whole.
struct ShortCase {
  std::string name;
  unsigned long long bytes;
  int times;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

// More writes than the line takes at a byte each.
constexpr int kEveryWrite = 1000;

class ShortWrite : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortWrite, IsFollowedByTheRestOfTheLineAlone) {
  Launch launch;
  launch.options.traced_faults.push_back(
      {kWriteCalls, STDOUT_FILENO, 0, true, GetParam().times, GetParam().bytes});
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShortWrite,
    testing::Values(ShortCase{"first_1", 1, 1}, ShortCase{"first_4", 4, 1},
                    ShortCase{"first_" + std::to_string(sizeof kReport - 2), sizeof kReport - 2, 1},
                    ShortCase{"every_write_one_byte", 1, kEveryWrite},
                    ShortCase{"four_bytes_twice", 4, 2}, ShortCase{"two_bytes_three_times", 2, 3}),
    [](const auto& row) { return row.param.name; });

// --- as a set-user-ID program starts ---------------------------------------------------------

// With AT_SECURE set, as the kernel sets it for a set-user-ID or set-group-ID program, grade says
// the same, ends the same and makes the same calls of its own, and every run holds to the
// contract from exec on, its C library's secure-mode start-up included. Only layouts with every
// standard descriptor open are here: in this mode a C library may open /dev/null in place of a
// closed one, which is its own promise, not grade's.
struct SecureCase {
  std::string name;
  MakeSink make;
  std::vector<int> ignored_signals;
  std::vector<child::Limit> limits;
};

void PrintTo(const SecureCase& c, std::ostream* os) { *os << c.name; }

class SecureExecution : public testing::TestWithParam<SecureCase> {};

std::vector<std::pair<long, int>> steps(const std::vector<child::Call>& calls) {
  std::vector<std::pair<long, int>> found;
  const elf::Program* under_test = program_under_test();
  if (under_test == nullptr) return found;
  for (const child::Call& call : contract::steps(calls, *under_test)) {
    found.emplace_back(call.nr, static_cast<int>(call.args[0]));
  }
  return found;
}

TEST_P(SecureExecution, ChangesNothingGradeDoes) {
  Launch launch;
  launch.stdout_to = GetParam().make;
  launch.options.ignored_signals = GetParam().ignored_signals;
  launch.options.limits = GetParam().limits;
  launch.traced_when_dynamic = true;
  const Result plain = run_grade(launch);
  launch.options.start.secure = true;
  const Result secure = run_grade(launch);
  EXPECT_EQ(child::describe(secure.outcome), child::describe(plain.outcome));
  EXPECT_EQ(secure.out, plain.out);
  EXPECT_EQ(secure.err, plain.err);
  EXPECT_FALSE(steps(plain.outcome.calls).empty()) << "no step of grade's own was seen";
  EXPECT_EQ(steps(secure.outcome.calls), steps(plain.outcome.calls))
      << "grade's own calls (number, descriptor) differ in secure-execution mode";
}

// Past RLIMIT_FSIZE: the line's first bytes fit, and the write of the rest fails with EFBIG.
const child::Limit kFourBytes{RLIMIT_FSIZE, 4, 4};

// Every kind of output the caller may give stdout, a new kind too, and places a write to fails.
std::vector<SecureCase> secure_cases() {
  std::vector<SecureCase> cases;
  for (const Place& place : outputs()) cases.push_back({place.name, place.make, {}, {}});
  cases.push_back({"full_device", full_device, {}, {}});
  cases.push_back({"reader_gone_sigpipe_ignored", reader_gone, {SIGPIPE}, {}});
  cases.push_back({"file_size_limit_sigxfsz_ignored", file_sink, {SIGXFSZ}, {kFourBytes}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SecureExecution, testing::ValuesIn(secure_cases()),
                         [](const auto& row) { return row.param.name; });

// --- hostile limits and signals ----------------------------------------------------------------

// Limits a caller may set far below what programs are used to. Where a limit leaves less than
// the reference (budget.h) needs, the C library's start-up or a dynamic program's loader may die
// before main: static glibc's start-up takes a heap of 132 KiB, and a dynamic program maps its
// loader's cache of every library installed. Where every limit leaves the reference's need and the
// margin, grade must deliver.
struct LimitCase {
  const char* name;
  std::vector<child::Limit> limits;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned long long kKiB = 1024;
const child::Limit kSmallStack{RLIMIT_STACK, 64 * kKiB, 64 * kKiB};
const child::Limit kThreeFiles{RLIMIT_NOFILE, 3, 3};
const child::Limit kSmallData{RLIMIT_DATA, 64 * kKiB, 64 * kKiB};
const child::Limit kMoreData{RLIMIT_DATA, 256 * kKiB, 256 * kKiB};
const child::Limit kSmallAddressSpace{RLIMIT_AS, 512 * kKiB, 512 * kKiB};
const child::Limit kMoreAddressSpace{RLIMIT_AS, 2048 * kKiB, 2048 * kKiB};

class HostileLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(HostileLimits, NeverFailSilentlyAndDeliverWhereTheyLeaveTheReferenceItsNeed) {
  const elf::Program* under_test = program_under_test();
  ASSERT_NE(under_test, nullptr);
  const budget::Figures& reference = budget::of(*under_test);
  Launch launch;
  launch.options.limits = GetParam().limits;
  const Result r = run_grade(launch);
  const std::string ending = child::describe(r.outcome);
  // Whatever the program, a run that did not deliver the line must not exit 0.
  EXPECT_EQ(ending == kExited0, r.out == kReport) << ending << ", stdout " << r.out;
  // A sanitizer's runtime needs what it needs, and is no grade's.
  if (under_test->sanitized) return;
  if (budget::leave_room(reference, GetParam().limits)) {
    EXPECT_EQ(ending, kExited0);
    EXPECT_EQ(r.out, kReport);
    EXPECT_EQ(r.err, "");
    return;
  }
  // The limit leaves the reference no room, or so little that it may not deliver: grade ends as
  // the reference does at the same limits, which is its C library's or its loader's ending, and
  // says what it says, naming itself where the reference names its own file.
  const Result& expected = reference_run(launch);
  const std::string reference_path = budget::reference_of(under_test->linkage);
  const auto as_grade = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find(reference_path, at)) != std::string::npos;) {
      text.replace(at, reference_path.size(), program());
      at += program().size();
    }
    return text;
  };
  EXPECT_EQ(ending, child::describe(expected.outcome)) << "the reference's ending";
  EXPECT_EQ(r.out, expected.out) << "the reference's stdout";
  EXPECT_EQ(r.err, as_grade(expected.err)) << "the reference's stderr";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileLimits,
    testing::Values(LimitCase{"stack_64k", {kSmallStack}}, LimitCase{"three_files", {kThreeFiles}},
                    LimitCase{"data_64k", {kSmallData}}, LimitCase{"data_256k", {kMoreData}},
                    LimitCase{"address_space_512k", {kSmallAddressSpace}},
                    LimitCase{"address_space_2m", {kMoreAddressSpace}},
                    LimitCase{"all_small_at_once",
                              {kSmallStack, kThreeFiles, kSmallData, kSmallAddressSpace}},
                    LimitCase{"all_small_but_data_256k_and_address_space_2m",
                              {kSmallStack, kThreeFiles, kMoreData, kMoreAddressSpace}}),
    [](const auto& row) { return std::string(row.param.name); });

// Each limit at the reference's need and the margin, so that a buffer of 32 KiB more, on the stack
// or in its data, is refused, the loader's needs included in a dynamic program's; and descriptors
// at the reference's need alone, so that a file grade opened would be refused.
enum class Tight { stack, data, address_space, files, all };

struct TightCase {
  const char* name;
  Tight tight;
};

void PrintTo(const TightCase& c, std::ostream* os) { *os << c.name; }

class LimitsAtItsNeed : public testing::TestWithParam<TightCase> {};

TEST_P(LimitsAtItsNeed, StillDeliverTheLine) {
  const elf::Program* under_test = program_under_test();
  ASSERT_NE(under_test, nullptr);
  const budget::Figures& reference = budget::of(*under_test);
  const Tight tight = GetParam().tight;
  Launch launch;
  for (const auto& [resource, which] :
       {std::pair{RLIMIT_STACK, Tight::stack}, std::pair{RLIMIT_DATA, Tight::data},
        std::pair{RLIMIT_AS, Tight::address_space}, std::pair{RLIMIT_NOFILE, Tight::files}}) {
    if (tight == which || tight == Tight::all) {
      launch.options.limits.push_back(budget::at_need(reference, resource));
    }
  }
  const Result r = run_grade(launch);
  // A sanitizer's runtime needs what it needs, which is none of grade's, and may not start at
  // grade's limits; what is left to hold it to is that it never ends in success without the line.
  if (under_test->sanitized && child::describe(r.outcome) != kExited0) return;
  EXPECT_EQ(child::describe(r.outcome), kExited0)
      << "at the reference's need and " << budget::kMarginKiB
      << " KiB (of descriptors, its need alone); its needs: stack " << reference.stack_kib
      << ", data " << reference.data_kib << ", address space " << reference.address_space_kib
      << " KiB, " << reference.files << " descriptors";
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitsAtItsNeed,
                         testing::Values(TightCase{"stack", Tight::stack},
                                         TightCase{"data", Tight::data},
                                         TightCase{"address_space", Tight::address_space},
                                         TightCase{"files", Tight::files},
                                         TightCase{"all_at_once", Tight::all}),
                         [](const auto& row) { return std::string(row.param.name); });

// A caller's kill reaches grade while its write blocks on a full pipe whose reader never reads:
// each ends it by that very signal, at its default, well within the bound, with nothing said.
// grade sets no timer and no handler of its own, which the system-call contract checks.
class BlockedWrite : public testing::TestWithParam<int> {};

TEST_P(BlockedWrite, EndsByTheSignalACallerSends) {
  Launch launch;
  launch.stdout_to = full_blocking_pipe;
  launch.options.signal_in_call = child::SignalInCall{GetParam(), kWriteCalls, STDOUT_FILENO};
  launch.options.time_limit = std::chrono::milliseconds(5000);
  const Result r = run_grade(launch);
  const int sig = GetParam();
  EXPECT_EQ(child::describe(r.outcome),
            "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedWrite, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& row) { return libc::signal_name(row.param); });

// --- in the caller's language ------------------------------------------------------------------

using GermanLocale = locales::German;

TEST_F(GermanLocale, LeavesTheReportAsItIs) {
  Launch launch;
  launch.options.env = environment("de_DE");
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace suite
