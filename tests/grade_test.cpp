// Black-box tests: the built grade is run as a child with its streams, arguments and environment
// set here, and judged only by the bytes it writes and how it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "spawn.h"

namespace {

using spawn::Fd;

const char kReport[] = "Bad Data\n";
const std::string kExited0 = "exited with status 0";
const std::string kExited1 = "exited with status 1";

// A place for the child's standard output: the descriptor it is given, and the side this
// process reads back from afterwards.
struct Sink {
  Fd child;
  Fd ours;
  std::function<std::string(int)> read_back = [](int fd) { return spawn::drain(fd); };
};

Sink pipe_sink() {
  auto [r, w] = spawn::make_pipe();
  return {std::move(w), std::move(r)};
}

Sink file_sink() {
  std::string path = testing::TempDir() + "grade-out-XXXXXX";
  Fd fd(mkostemp(path.data(), O_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("mkostemp failed");
  unlink(path.c_str());
  Fd reader(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  return {std::move(fd), std::move(reader), [](int fd) {
            lseek(fd, 0, SEEK_SET);
            return spawn::drain(fd);
          }};
}

// Raw mode, because a terminal in its default mode turns the newline into CR LF by itself.
Sink terminal_sink() {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  Fd slave = spawn::open_file(ptsname(master.get()), O_RDWR | O_NOCTTY);
  termios mode{};
  if (tcgetattr(slave.get(), &mode) != 0) throw std::runtime_error("tcgetattr failed");
  cfmakeraw(&mode);
  if (tcsetattr(slave.get(), TCSANOW, &mode) != 0) throw std::runtime_error("tcsetattr failed");
  return {std::move(slave), std::move(master)};
}

Sink socket_sink() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  return {Fd(ends[1]), Fd(ends[0])};
}

struct Result {
  spawn::Outcome outcome;
  std::string out;
  std::string err;
};

// Runs grade with stdin from /dev/null, stdout into the sink and stderr into a pipe.
Result run_grade(std::vector<std::string> argv, std::vector<std::string> env, Sink sink,
                 bool ignore_sigpipe = false, std::vector<spawn::Fault> faults = {}) {
  Fd in = spawn::open_file("/dev/null", O_RDONLY);
  auto [err_r, err_w] = spawn::make_pipe();
  spawn::Options options;
  options.argv = std::move(argv);
  options.env = std::move(env);
  options.fds = {in.get(), sink.child.get(), err_w.get()};
  options.ignore_sigpipe = ignore_sigpipe;
  options.faults = std::move(faults);
  Result result;
  result.outcome = spawn::run(GRADE_EXECUTABLE, options);
  // Our copies of the child's ends go, so that reading back meets end of file.
  sink.child.reset();
  err_w.reset();
  result.out = sink.read_back(sink.ours.get());
  result.err = spawn::drain(err_r.get());
  return result;
}

// --- where the report goes ---------------------------------------------------------------------

struct SinkCase {
  const char* name;
  Sink (*make)();
};

class OutputTo : public testing::TestWithParam<SinkCase> {};

TEST_P(OutputTo, IsExactlyTheReportLineAndNothingOnStderr) {
  const Result r = run_grade({"grade"}, {}, GetParam().make());
  EXPECT_EQ(spawn::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sinks, OutputTo,
                         testing::Values(SinkCase{"pipe", pipe_sink}, SinkCase{"file", file_sink},
                                         SinkCase{"terminal", terminal_sink},
                                         SinkCase{"socket", socket_sink}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what it is given and must ignore ----------------------------------------------------------

struct InputCase {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

std::vector<InputCase> input_cases() {
  std::vector<std::string> many{"grade"};
  for (int i = 0; i < 5000; ++i) many.push_back("arg" + std::to_string(i));
  std::vector<std::string> crowded;
  for (int i = 0; i < 2000; ++i) crowded.push_back("VAR" + std::to_string(i) + "=value");
  crowded.push_back("BIG=" + std::string(100000, 'x'));

  return {
      {"no_argv_at_all", {}, {}},
      {"empty_argument", {"grade", ""}, {}},
      {"option_like", {"grade", "--help", "--version", "-h", "-V", "-", "--", "-x"}, {}},
      {"other_grades", {"grade", "100", "-1", "0", "2147483648", "abc"}, {}},
      {"report_like_text", {"grade", "Bad Data", "Good Data\n", "\n"}, {}},
      {"shell_metacharacters", {"grade", "$(false)", "; exit 3", "|", ">/dev/null", "*"}, {}},
      {"not_utf8", {"grade", "\xff\xfe\x80", "caf\xe9"}, {}},
      {"other_argv0", {"/nonexistent/some-other-name"}, {}},
      {"many_arguments", many, {}},
      {"one_long_argument", {"grade", std::string(100000, 'a')}, {}},
      {"c_locale", {"grade"}, {"LANG=C", "LC_ALL=C"}},
      {"german_locale", {"grade"}, {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LANGUAGE=de"}},
      {"mixed_locales",
       {"grade"},
       {"LC_ALL=tr_TR.UTF-8", "LC_CTYPE=ja_JP.eucJP", "LC_MESSAGES=fr_FR", "LC_NUMERIC=de_DE"}},
      {"shell_like_environment",
       {"grade"},
       {"PATH=/nonexistent", "HOME=/nonexistent", "TERM=dumb", "COLUMNS=3", "POSIXLY_CORRECT=1"}},
      {"grade_named_variables", {"grade"}, {"GRADE=50", "GRADE_REPORT=Good Data", "grade=1"}},
      {"malformed_entries", {"grade"}, {"=novalue", "NOEQUALS", "X=", "=="}},
      {"crowded_environment", {"grade"}, crowded},
  };
}

class Ignores : public testing::TestWithParam<InputCase> {};

TEST_P(Ignores, ArgumentsAndEnvironment) {
  const Result r = run_grade(GetParam().argv, GetParam().env, pipe_sink());
  EXPECT_EQ(spawn::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, Ignores, testing::ValuesIn(input_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(StandardInput, IsNeitherWaitedForNorConsumed) {
  auto [in_r, in_w] = spawn::make_pipe();
  const std::string pending = "data waiting for a reader\n";
  ASSERT_EQ(write(in_w.get(), pending.data(), pending.size()),
            static_cast<ssize_t>(pending.size()));
  auto [out_r, out_w] = spawn::make_pipe();

  // The writer stays open, so a program that read its input would block until the time limit.
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {in_r.get(), out_w.get(), out_w.get()};
  const spawn::Outcome outcome = spawn::run(GRADE_EXECUTABLE, options);
  out_w.reset();

  EXPECT_EQ(spawn::describe(outcome), kExited0);
  EXPECT_EQ(spawn::drain(out_r.get()), kReport);
  in_w.reset();
  EXPECT_EQ(spawn::drain(in_r.get()), pending);
}

TEST(StandardDescriptors, ClosedStdinAndStderrDoNotMatterOnSuccess) {
  auto [out_r, out_w] = spawn::make_pipe();
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {spawn::closed, out_w.get(), spawn::closed};
  const spawn::Outcome outcome = spawn::run(GRADE_EXECUTABLE, options);
  out_w.reset();
  EXPECT_EQ(spawn::describe(outcome), kExited0);
  EXPECT_EQ(spawn::drain(out_r.get()), kReport);
}

// --- when the report cannot be delivered -------------------------------------------------------

// Descriptors a write to fails, each for its own reason.
struct Target {
  const char* name;
  Fd (*open)();
};
const Target kFullDevice{"full_device", [] { return spawn::open_file("/dev/full", O_WRONLY); }};
const Target kClosed{"closed", [] { return Fd(); }};
const Target kReadOnly{"read_only", [] { return spawn::open_file("/dev/null", O_RDONLY); }};
const Target kReaderGone{"reader_gone", [] { return spawn::make_pipe().second; }};

Sink as_sink(Fd fd) {
  return {std::move(fd), Fd(), [](int) { return std::string(); }};
}

struct FaultCase {
  const char* name;
  Target stdout_to;
  bool ignore_sigpipe;
  std::vector<std::string> env;
  const char* diagnostic;
};

class WriteFailure : public testing::TestWithParam<FaultCase> {};

TEST_P(WriteFailure, IsNamedOnStderrAndExitsOne) {
  const FaultCase& c = GetParam();
  const Result r = run_grade({"grade"}, c.env, as_sink(c.stdout_to.open()), c.ignore_sigpipe);
  EXPECT_EQ(spawn::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, c.diagnostic);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFailure,
    testing::Values(
        FaultCase{
            "full_device", kFullDevice, false, {}, "grade: write error: No space left on device\n"},
        FaultCase{"closed", kClosed, false, {}, "grade: write error: Bad file descriptor\n"},
        FaultCase{"read_only", kReadOnly, false, {}, "grade: write error: Bad file descriptor\n"},
        FaultCase{"reader_gone_sigpipe_ignored",
                  kReaderGone,
                  true,
                  {},
                  "grade: write error: Broken pipe\n"},
        // The diagnostic is the program's own text, not the caller's language.
        FaultCase{"full_device_german_locale",
                  kFullDevice,
                  false,
                  {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LANGUAGE=de"},
                  "grade: write error: No space left on device\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFailure, ReaderGoneWithDefaultSigpipeEndsBySignal) {
  const Result r = run_grade({"grade"}, {}, as_sink(kReaderGone.open()), false);
  ASSERT_TRUE(r.outcome.finished);
  ASSERT_TRUE(WIFSIGNALED(r.outcome.status)) << spawn::describe(r.outcome);
  EXPECT_EQ(WTERMSIG(r.outcome.status), SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// Faults that real file systems give and no ordinary descriptor does, made by the kernel on
// descriptor 1 alone: NFS, CIFS and FUSE may fail a write with EIO or EDQUOT, or accept it and
// report the deferred failure only when the descriptor is closed.
std::vector<spawn::Fault> stdout_writes_fail(int error) {
  std::vector<spawn::Fault> faults;
  for (long call : {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2}) {
    faults.push_back({call, STDOUT_FILENO, error});
  }
  return faults;
}

std::vector<spawn::Fault> stdout_close_fails(int error) {
  return {{SYS_close, STDOUT_FILENO, error}};
}

struct InjectedCase {
  const char* name;
  std::vector<spawn::Fault> faults;
  const char* diagnostic;
};

class InjectedFault : public testing::TestWithParam<InjectedCase> {};

TEST_P(InjectedFault, IsNamedOnStderrAndExitsOne) {
  const Result r = run_grade({"grade"}, {}, pipe_sink(), false, GetParam().faults);
  EXPECT_EQ(spawn::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, GetParam().diagnostic);
}

INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault,
                         testing::Values(InjectedCase{"write_eio", stdout_writes_fail(EIO),
                                                      "grade: write error: Input/output error\n"},
                                         InjectedCase{"write_edquot", stdout_writes_fail(EDQUOT),
                                                      "grade: write error: Disk quota exceeded\n"},
                                         InjectedCase{"close_eio", stdout_close_fails(EIO),
                                                      "grade: write error: Input/output error\n"},
                                         InjectedCase{"close_edquot", stdout_close_fails(EDQUOT),
                                                      "grade: write error: Disk quota exceeded\n"},
                                         InjectedCase{
                                             "close_enospc", stdout_close_fails(ENOSPC),
                                             "grade: write error: No space left on device\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nowhere to say what went wrong, the status must still say it.
class StderrAlsoFails : public testing::TestWithParam<std::tuple<Target, Target>> {};

TEST_P(StderrAlsoFails, StillExitsOne) {
  Fd out = std::get<0>(GetParam()).open();
  Fd err = std::get<1>(GetParam()).open();
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {spawn::closed, out.get(), err.get()};
  options.ignore_sigpipe = true;
  EXPECT_EQ(spawn::describe(spawn::run(GRADE_EXECUTABLE, options)), kExited1);
}

INSTANTIATE_TEST_SUITE_P(Faults, StderrAlsoFails,
                         testing::Combine(testing::Values(kFullDevice, kClosed, kReaderGone),
                                          testing::Values(kFullDevice, kClosed, kReaderGone)),
                         [](const auto& info) {
                           return std::string("stdout_") + std::get<0>(info.param).name +
                                  "_stderr_" + std::get<1>(info.param).name;
                         });

}  // namespace
