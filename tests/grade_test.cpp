// Black-box tests: grade is run as a child with its streams, arguments, environment and limits set
// here, and judged only by the bytes it writes, the files it opens and how it ends. The program is
// the one this build made, or, with GRADE_TEST_PROGRAM in the environment, the one it names, such
// as an installed grade.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "child.h"
#include "elf.h"
#include "german_locale.h"

namespace {

using child::Fd;

const char kReport[] = "Bad Data\n";
const std::string kExited0 = "exited with status 0";
const std::string kExited1 = "exited with status 1";
const std::string kKilledBySigpipe = "killed by signal 13 (Broken pipe)";
const std::string kKilledBySigxfsz = "killed by signal 25 (File size limit exceeded)";

std::string program() {
  const char* named = getenv("GRADE_TEST_PROGRAM");
  return named != nullptr && *named != '\0' ? named : GRADE_EXECUTABLE;
}

// How the program under test is linked, read once; a program that cannot be read fails every
// test that needs to know, saying why.
const elf::Program* program_under_test() {
  static const std::pair<std::optional<elf::Program>, std::string> read = [] {
    try {
      return std::make_pair(std::optional<elf::Program>(elf::read(program())), std::string());
    } catch (const elf::NotAProgram& e) {
      return std::make_pair(std::optional<elf::Program>(), std::string(e.what()));
    }
  }();
  if (!read.first) {
    ADD_FAILURE() << "the program under test: " << read.second;
    return nullptr;
  }
  return &*read.first;
}

std::string errno_name(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : "errno_" + std::to_string(error);
}

// The temporary directory, which TMPDIR names as it does for every other program.
std::string temp_dir() {
  const char* named = getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? std::string(named) + "/" : testing::TempDir();
}

// --- which C library's words the diagnostic uses -----------------------------------------------

// The C locale's description of an error, as each C library words it.
std::string reason(int error) {
  static const std::map<int, std::pair<const char*, const char*>> words{
      {EIO, {"Input/output error", "I/O error"}},
      {EDQUOT, {"Disk quota exceeded", "Quota exceeded"}},
      {ENOSPC, {"No space left on device", "No space left on device"}},
      {EBADF, {"Bad file descriptor", "Bad file descriptor"}},
      {EPIPE, {"Broken pipe", "Broken pipe"}},
      {EINTR, {"Interrupted system call", "Interrupted system call"}},
      {EAGAIN, {"Resource temporarily unavailable", "Resource temporarily unavailable"}},
      {EFBIG, {"File too large", "File too large"}},
  };
  const auto found = words.find(error);
  if (found == words.end()) {
    const std::string missing =
        "no wording for errno " + std::to_string(error) + " (" + errno_name(error) + ")";
    ADD_FAILURE() << missing << ": add both C libraries' words for it to reason()";
    return "<" + missing + ">";
  }
  const elf::Program* under_test = program_under_test();
  if (under_test == nullptr) return "<the wording of an unknown C library>";
  return under_test->library == elf::CLibrary::glibc ? found->second.first : found->second.second;
}

std::string diagnostic(int error) { return "grade: write error: " + reason(error) + "\n"; }

// --- where the standard streams go -------------------------------------------------------------

// The descriptor the child is given as one of its standard streams, and how this process reads
// back what arrived there; a place a write to fails has nothing to read back.
struct Sink {
  Fd child;
  Fd ours;
  std::function<std::string(int)> read_back = [](int) { return std::string(); };
};
using MakeSink = Sink (*)();

Sink pipe_sink() {
  auto [r, w] = child::make_pipe();
  return {std::move(w), std::move(r), [](int fd) { return child::drain(fd); }};
}

// A packet-mode pipe keeps each write a packet of its own, as a reader sharing a pipe with other
// writers sees them: a line written in pieces arrives here with the seams marked.
Sink packet_pipe_sink() {
  auto [r, w] = child::make_pipe(O_DIRECT);
  return {std::move(w), std::move(r), [](int fd) {
            std::string packets;
            for (bool first = true;; first = false) {
              const std::string packet = child::drain_once(fd);
              if (packet.empty()) return packets;
              packets += (first ? "" : "<next write>") + packet;
            }
          }};
}

// A file of its own, opened with flags, holding `before`.
Sink file_holding(const std::string& before, int flags) {
  std::string path = temp_dir() + "grade-out-XXXXXX";
  Fd made(mkostemp(path.data(), O_CLOEXEC));
  if (made.get() < 0) throw std::system_error(errno, std::generic_category(), "mkostemp " + path);
  if (write(made.get(), before.data(), before.size()) != static_cast<ssize_t>(before.size())) {
    throw std::system_error(errno, std::generic_category(), "write " + path);
  }
  Fd fd = child::open_file(path, flags);
  unlink(path.c_str());
  return {std::move(fd), std::move(made), [](int fd) {
            lseek(fd, 0, SEEK_SET);
            return child::drain(fd);
          }};
}

Sink file_sink() { return file_holding("", O_WRONLY); }

// Raw mode, because a terminal in its default mode turns the newline into CR LF by itself.
Sink terminal_sink() {
  const auto failed = [](const char* call) {
    return std::system_error(errno, std::generic_category(), call);
  };
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) throw failed("posix_openpt");
  if (grantpt(master.get()) != 0) throw failed("grantpt");
  if (unlockpt(master.get()) != 0) throw failed("unlockpt");
  const char* name = ptsname(master.get());
  if (name == nullptr) throw failed("ptsname");
  Fd slave = child::open_file(name, O_RDWR | O_NOCTTY);
  termios mode{};
  if (tcgetattr(slave.get(), &mode) != 0) throw failed("tcgetattr");
  cfmakeraw(&mode);
  if (tcsetattr(slave.get(), TCSANOW, &mode) != 0) throw failed("tcsetattr");
  return {std::move(slave), std::move(master), [](int fd) { return child::drain(fd); }};
}

Sink socket_sink() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  return {Fd(ends[1]), Fd(ends[0]), [](int fd) { return child::drain(fd); }};
}

Sink null_input() { return {child::open_file("/dev/null", O_RDONLY), Fd()}; }

// Input waiting in a pipe whose writer stays open while grade runs, so that a program that read
// its input would block until the time limit; read back is whatever was left unread.
const std::string kPendingInput = "data waiting for a reader\n";
Sink pending_input() {
  auto [r, w] = child::make_pipe();
  if (write(w.get(), kPendingInput.data(), kPendingInput.size()) !=
      static_cast<ssize_t>(kPendingInput.size())) {
    throw std::system_error(errno, std::generic_category(), "write to the input pipe");
  }
  Fd reader(fcntl(r.get(), F_DUPFD_CLOEXEC, 3));
  if (reader.get() < 0) throw std::system_error(errno, std::generic_category(), "fcntl");
  auto writer = std::make_shared<Fd>(std::move(w));
  return {std::move(r), std::move(reader), [writer](int fd) {
            writer->reset();
            return child::drain(fd);
          }};
}

// Places a write to fails, each for its own reason.
Sink full_device() { return {child::open_file("/dev/full", O_WRONLY), Fd()}; }
Sink closed() { return {Fd(), Fd()}; }
Sink read_only() { return {child::open_file("/dev/null", O_RDONLY), Fd()}; }
Sink reader_gone() { return {child::make_pipe().second, Fd()}; }

// A pipe already full, whose writer does not wait: as a reader that has stopped reading leaves a
// nonblocking descriptor. The reader stays open, so a write meets EAGAIN, not EPIPE.
Sink full_nonblocking_pipe() {
  auto [r, w] = child::make_pipe(O_NONBLOCK);
  const std::string block(65536, 'x');
  while (write(w.get(), block.data(), block.size()) > 0) {
  }
  if (errno != EAGAIN) throw std::system_error(errno, std::generic_category(), "filling a pipe");
  return {std::move(w), std::move(r)};
}

struct Place {
  const char* name;
  MakeSink make;
};

void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

// --- running grade -----------------------------------------------------------------------------

struct Launch {
  std::vector<std::string> argv{"grade"};
  std::vector<std::string> env;
  MakeSink stdin_from = null_input;
  MakeSink stdout_to = pipe_sink;
  // A packet pipe, so that every check of what grade says is also a check that it said it in one
  // write, as a log that several programs write to needs.
  MakeSink stderr_to = packet_pipe_sink;
  std::vector<int> ignored_signals;
  std::optional<unsigned long> file_size_limit;
  std::vector<child::Fault> faults;
  std::vector<child::TracedFault> traced_faults;
  bool record_opens = false;
};

struct Result {
  child::Outcome outcome;
  std::string in;  // what was left unread on stdin
  std::string out;
  std::string err;
};

Result run_grade(const Launch& launch) {
  Sink in = launch.stdin_from();
  Sink out = launch.stdout_to();
  Sink err = launch.stderr_to();
  child::Options options;
  options.argv = launch.argv;
  options.env = launch.env;
  // A sink with no descriptor of its own (closed) leaves that stream closed in the child.
  static_assert(child::kAbsent == -1, "Fd holds -1 when it holds nothing");
  options.fds = {in.child.get(), out.child.get(), err.child.get()};
  options.ignored_signals = launch.ignored_signals;
  options.file_size_limit = launch.file_size_limit;
  options.faults = launch.faults;
  options.traced_faults = launch.traced_faults;
  options.record_opens = launch.record_opens;
  // A sanitizer's leak check stops the program's threads with ptrace, which a traced program
  // cannot, and it then fails the run; it is checked on every run that is not traced.
  if (launch.record_opens || !launch.traced_faults.empty()) {
    const elf::Program* under_test = program_under_test();
    if (under_test != nullptr && under_test->linkage == elf::Linkage::dynamic) {
      options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
  }
  Result result;
  result.outcome = child::run(program(), options);
  // Our copies of the child's ends go, so that reading back meets end of file.
  in.child.reset();
  out.child.reset();
  err.child.reset();
  result.in = in.read_back(in.ours.get());
  result.out = out.read_back(out.ours.get());
  result.err = err.read_back(err.ours.get());
  return result;
}

// --- where the report goes ---------------------------------------------------------------------

// Everything that asks a program for colour or decoration, wherever it is written.
const std::vector<std::string> kColourAsked{"TERM=xterm-256color", "COLORTERM=truecolor",
                                            "CLICOLOR_FORCE=1", "FORCE_COLOR=1"};

class OutputTo : public testing::TestWithParam<Place> {};

TEST_P(OutputTo, IsExactlyTheReportLineThoughColourIsAskedAndNothingOnStderr) {
  Launch launch;
  launch.env = kColourAsked;
  launch.stdout_to = GetParam().make;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

// Only the packet pipe can see a line written in pieces, as its row's name says.
INSTANTIATE_TEST_SUITE_P(Sinks, OutputTo,
                         testing::Values(Place{"pipe", pipe_sink},
                                         Place{"packet_pipe_in_one_write", packet_pipe_sink},
                                         Place{"file", file_sink}, Place{"terminal", terminal_sink},
                                         Place{"socket", socket_sink}),
                         [](const auto& info) { return std::string(info.param.name); });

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
      {"option_like", {"grade", "--help", "--version", "-h", "-V", "-", "--", "-x"}, {}},
      {"other_grades", {"grade", "100", "-1", "0", "2147483648", "abc"}, {}},
      {"report_like_text", {"grade", "Bad Data", "Good Data\n", "\n"}, {}},
      {"shell_metacharacters", {"grade", "$(false)", "; exit 3", "|", ">/dev/null", "*"}, {}},
      {"not_utf8", {"grade", "\xff\xfe\x80", "caf\xe9"}, {}},
      {"other_argv0", {"/nonexistent/some-other-name"}, {}},
      {"many_arguments", many, {}},
      {"one_long_argument", {"grade", std::string(100000, 'a')}, {}},
      {"c_locale", {"grade"}, {"LANG=C", "LC_ALL=C"}},
      {"shell_like_environment",
       {"grade"},
       {"PATH=/nonexistent", "HOME=/nonexistent", "TERM=dumb", "COLUMNS=3", "POSIXLY_CORRECT=1"}},
      {"grade_named_variables", {"grade"}, {"GRADE=50", "GRADE_REPORT=Good Data", "grade=1"}},
      {"verbose_debug_and_colour_switches",
       {"grade"},
       {"GRADE_VERBOSE=1", "GRADE_DEBUG=1", "GRADE_TRACE=1", "GRADE_LOG=debug", "GRADE_QUIET=1",
        "GRADE_COLOR=always", "VERBOSE=1", "DEBUG=1", "TRACE=1", "V=1", "LOG_LEVEL=debug",
        "NO_COLOR=1", "CLICOLOR=1", "QUIET=1"}},
      {"malformed_entries", {"grade"}, {"=novalue", "NOEQUALS", "X=", "=="}},
      {"crowded_environment", {"grade"}, crowded},
  };
}

class Ignores : public testing::TestWithParam<InputCase> {};

TEST_P(Ignores, ArgumentsAndEnvironment) {
  Launch launch;
  launch.argv = GetParam().argv;
  launch.env = GetParam().env;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, Ignores, testing::ValuesIn(input_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(StandardInput, IsNeitherWaitedForNorConsumed) {
  Launch launch;
  launch.stdin_from = pending_input;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.in, kPendingInput);
}

TEST(StandardDescriptors, ClosedStdinAndStderrDoNotMatterOnSuccess) {
  Launch launch;
  launch.stdin_from = closed;
  launch.stderr_to = closed;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
}

// What a dynamic program's loader and a sanitizer's runtime open before main: the loader's cache,
// shared libraries ("libc.so.6", "libfoo.so"), and the process's own entries in /proc. Nothing at
// all for a static program.
bool opened_before_main(const std::string& path) {
  if (path == "/etc/ld.so.cache" || path.rfind("/proc/self/", 0) == 0) return true;
  const std::string name = std::filesystem::path(path).filename();
  const auto so = name.rfind(".so");
  if (so == std::string::npos || so == 0) return false;
  for (std::size_t i = so + 3; i < name.size(); ++i) {
    if (name[i] != '.' && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

TEST(Files, NoneAreOpenedButThoseOfADynamicProgramsLoader) {
  const elf::Program* under_test = program_under_test();
  ASSERT_NE(under_test, nullptr);
  Launch launch;
  launch.record_opens = true;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> of_its_own;
  for (const std::string& path : r.outcome.opened) {
    if (under_test->linkage != elf::Linkage::dynamic || !opened_before_main(path)) {
      of_its_own.push_back(path);
    }
  }
  EXPECT_EQ(of_its_own, std::vector<std::string>())
      << elf::name(under_test->linkage)
      << " program; all it opened: " << testing::PrintToString(r.outcome.opened);
}

// --- when the report cannot be delivered -------------------------------------------------------

// A way for the report to fail, and what grade must then say and have delivered.
struct Fault {
  std::string name;
  int error;  // what the diagnostic must name
  MakeSink stdout_to = pipe_sink;
  std::vector<int> ignored_signals{};
  std::vector<child::Fault> injected{};
  std::vector<child::TracedFault> traced{};
  std::string delivered{};  // what stdout holds afterwards, where it can be read back
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

const std::vector<long> kWriteCalls{SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2};

// stdout is a place that refuses the write by its nature.
Fault at(const std::string& place, MakeSink stdout_to, int error) {
  return {"stdout_" + place, error, stdout_to};
}

Fault ignoring_sigpipe(Fault fault) {
  fault.name += "_sigpipe_ignored";
  fault.ignored_signals.push_back(SIGPIPE);
  return fault;
}

// Faults that real file systems give and no ordinary descriptor does, made on descriptor 1
// alone: NFS, CIFS and FUSE may fail every write with EIO or EDQUOT.
Fault every_write_fails(int error) {
  Fault fault{"every_write_" + errno_name(error), error};
  for (const long call : kWriteCalls) fault.injected.push_back({call, STDOUT_FILENO, error});
  return fault;
}

// A write that fails once, where a second try would get through: whatever grade reported, the
// line must not arrive after all.
Fault first_write_fails(int error) {
  Fault fault{"first_write_" + errno_name(error), error};
  fault.traced.push_back({kWriteCalls, STDOUT_FILENO, error, false});
  return fault;
}

// The write got through, and the file system reports its deferred failure at close, having
// released the descriptor all the same. An interrupted close has closed it too, and may have been
// the write-back that failed, so it is a failure as well.
Fault close_fails(int error) {
  Fault fault{"close_" + errno_name(error), error};
  fault.traced.push_back({{SYS_close}, STDOUT_FILENO, error, true});
  fault.delivered = kReport;
  return fault;
}

Launch launch_with(const Fault& fault) {
  Launch launch;
  launch.stdout_to = fault.stdout_to;
  launch.ignored_signals = fault.ignored_signals;
  launch.faults = fault.injected;
  launch.traced_faults = fault.traced;
  return launch;
}

class WriteFailure : public testing::TestWithParam<Fault> {};

TEST_P(WriteFailure, IsNamedInOneWriteExitsOneAndDeliversNothingMore) {
  const Fault& f = GetParam();
  const Result r = run_grade(launch_with(f));
  EXPECT_EQ(child::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(f.error));
  EXPECT_EQ(r.out, f.delivered);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFailure,
                         testing::Values(at("full_device", full_device, ENOSPC),
                                         at("closed", closed, EBADF),
                                         at("read_only", read_only, EBADF),
                                         ignoring_sigpipe(at("reader_gone", reader_gone, EPIPE)),
                                         at("full_nonblocking_pipe", full_nonblocking_pipe, EAGAIN),
                                         every_write_fails(EIO), every_write_fails(EDQUOT),
                                         first_write_fails(EIO), first_write_fails(EAGAIN),
                                         close_fails(EIO), close_fails(EDQUOT), close_fails(ENOSPC),
                                         close_fails(EINTR)),
                         [](const auto& info) { return info.param.name; });

TEST(WriteFailure, ReaderGoneWithDefaultSigpipeEndsBySignalSayingNothing) {
  Launch launch;
  launch.stdout_to = reader_gone;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kKilledBySigpipe);
  EXPECT_EQ(r.err, "");
}

// A file that has room for 4 bytes of the line under the file size limit: the first write is
// short, and only a writer that tries the rest meets the limit. With SIGXFSZ at its default the
// kernel ends it then; ignored, the write fails with EFBIG.
const std::string kEarlierContent = "earlier\n";
Sink file_with_four_bytes_of_room() { return file_holding(kEarlierContent, O_WRONLY | O_APPEND); }

struct FileSizeCase {
  const char* name;
  std::vector<int> ignored_signals;
  std::string ending;
  std::string err;
};

void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, StopsTheLineWhereTheLimitIs) {
  Launch launch;
  launch.stdout_to = file_with_four_bytes_of_room;
  launch.file_size_limit = kEarlierContent.size() + 4;
  launch.ignored_signals = GetParam().ignored_signals;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), GetParam().ending);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, kEarlierContent + "Bad ");
}

INSTANTIATE_TEST_SUITE_P(
    Sigxfsz, FileSizeLimit,
    testing::Values(
        FileSizeCase{"ignored_exits_one_naming_efbig", {SIGXFSZ}, kExited1, diagnostic(EFBIG)},
        FileSizeCase{"default_ends_by_signal_saying_nothing", {}, kKilledBySigxfsz, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The diagnostic names the program as itself, however it was started.
struct Argv0Case {
  const char* name;
  std::vector<std::string> argv;
};

void PrintTo(const Argv0Case& c, std::ostream* os) { *os << c.name; }

class DiagnosticName : public testing::TestWithParam<Argv0Case> {};

TEST_P(DiagnosticName, IsGradeWhateverArgv0Is) {
  Launch launch;
  launch.argv = GetParam().argv;
  launch.stdout_to = full_device;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(ENOSPC));
}

INSTANTIATE_TEST_SUITE_P(Argv0, DiagnosticName,
                         testing::Values(Argv0Case{"no_argv", {}},
                                         Argv0Case{"full_path", {"/usr/bin/grade"}},
                                         Argv0Case{"other_name", {"./some-other-name", "x"}},
                                         Argv0Case{"empty", {""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nowhere to say what went wrong, the status must still say it: 1, or, where the diagnostic
// meets a pipe whose reader has gone and SIGPIPE is at its default, death by that signal.
class StderrAlsoFails : public testing::TestWithParam<std::tuple<Place, Place, bool>> {};

TEST_P(StderrAlsoFails, StillEndsInFailure) {
  const auto& [out_to, err_to, ignore_sigpipe] = GetParam();
  Launch launch;
  launch.stdin_from = closed;
  launch.stdout_to = out_to.make;
  launch.stderr_to = err_to.make;
  if (ignore_sigpipe) launch.ignored_signals = {SIGPIPE};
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
    [](const auto& info) {
      return std::string("stdout_") + std::get<0>(info.param).name + "_stderr_" +
             std::get<1>(info.param).name +
             (std::get<2>(info.param) ? "_sigpipe_ignored" : "_sigpipe_default");
    });

// --- in the caller's language ------------------------------------------------------------------

// Tests in a German locale that really translates, so that a program which took up its caller's
// locale would be caught. Any trouble in making it fails them, naming what to install.
class GermanLocale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    problem_.clear();
    dir_ = temp_dir() + "grade-locale-XXXXXX";
    if (mkdtemp(dir_.data()) == nullptr) {
      problem_ = "mkdtemp " + dir_ + ": " + strerror(errno);
      dir_.clear();
      return;
    }
    try {
      problem_ = german_locale::make(dir_);
    } catch (const std::exception& e) {
      problem_ = e.what();
    }
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  void SetUp() override { ASSERT_EQ(problem_, "") << "the German locale cannot be had"; }

  static std::vector<std::string> environment() { return german_locale::environment(dir_); }

 private:
  static std::string dir_;
  static std::string problem_;
};

std::string GermanLocale::dir_;
std::string GermanLocale::problem_;

TEST_F(GermanLocale, LeavesTheReportAsItIs) {
  Launch launch;
  launch.env = environment();
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

class GermanDiagnostic : public GermanLocale, public testing::WithParamInterface<Fault> {};

TEST_P(GermanDiagnostic, IsInTheProgramsOwnWords) {
  const Fault& f = GetParam();
  Launch launch = launch_with(f);
  launch.env = environment();
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(f.error));
}

INSTANTIATE_TEST_SUITE_P(Faults, GermanDiagnostic,
                         testing::Values(at("full_device", full_device, ENOSPC),
                                         every_write_fails(EIO), close_fails(EIO)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
