// Black-box tests: grade is run as a child with its streams, arguments, environment and limits set
// here, and judged by the bytes it writes, how it ends, the system calls it makes and what it
// leaves behind for its caller. The program is the one this build made, or, with
// GRADE_TEST_PROGRAM in the environment, the one it names, such as an installed grade.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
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
#include "contract.h"
#include "elf.h"
#include "german_locale.h"

namespace {

using child::Fd;

const char kReport[] = "Bad Data\n";
const std::string kExited0 = "exited with status 0";
const std::string kExited1 = "exited with status 1";
const std::string kKilledBySigpipe = "killed by signal 13 (Broken pipe)";
const std::string kKilledBySigxfsz = "killed by signal 25 (File size limit exceeded)";
const std::string kKilledBySigsegv = "killed by signal 11 (Segmentation fault)";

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

// A file the caller made under a name, removed when the last sink holding it goes.
struct Named {
  std::string path;
  explicit Named(std::string p) : path(std::move(p)) {}
  Named(const Named&) = delete;
  Named& operator=(const Named&) = delete;
  ~Named() { unlink(path.c_str()); }
};

// The descriptor the child is given as one of its standard streams, and how this process reads
// back what arrived there; a place a write to fails has nothing to read back. What the caller had
// in place around the line (the start and the rest of a file, what a following writer sends) must
// still be there afterwards, and is not part of what is read back.
struct Sink {
  Fd child;
  Fd ours;
  std::function<std::string(int)> read_back = [](int) { return std::string(); };
  std::string kept_before{};
  std::string kept_after{};
  // The caller again, once grade has ended, writing through the same open file as grade did.
  std::function<void(int)> after_run = [](int) {};
  std::shared_ptr<Named> named{};  // must still be the same file under its name
};
using MakeSink = Sink (*)();

[[noreturn]] void failed(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void write_all(int fd, const std::string& text, const std::string& what) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) failed(what);
}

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

// A file of its own under a name, holding `before`, opened with flags at its end.
Sink file_holding(const std::string& before, int flags) {
  std::string path = temp_dir() + "grade-out-XXXXXX";
  Fd made(mkostemp(path.data(), O_CLOEXEC));
  if (made.get() < 0) failed("mkostemp " + path);
  auto named = std::make_shared<Named>(path);
  write_all(made.get(), before, "write " + path);
  Fd fd = child::open_file(path, flags);
  if (lseek(fd.get(), 0, SEEK_END) < 0) failed("lseek " + path);
  Sink sink{std::move(fd), std::move(made), [](int ours) {
              lseek(ours, 0, SEEK_SET);
              return child::drain(ours);
            }};
  sink.kept_before = before;
  sink.named = std::move(named);
  return sink;
}

Sink file_sink() { return file_holding("", O_WRONLY); }

// `>>file`, which a program that set or cleared O_APPEND would change for whoever shares it.
Sink appending_file() { return file_holding("earlier\n", O_WRONLY | O_APPEND); }

// Opened read-write in the middle, as `1<>file` does: the start and the end of what was there
// must stay, and the line overwrites only its own nine bytes, which hold filler before.
const std::string kFileStart = "kept at the start\n";
const std::string kFiller(sizeof kReport - 1, '.');
const std::string kFileEnd = "kept at the end\n";
Sink file_read_write_at_offset() {
  Sink sink = file_holding(kFileStart + kFiller + kFileEnd, O_RDWR);
  if (lseek(sink.child.get(), static_cast<off_t>(kFileStart.size()), SEEK_SET) < 0) failed("lseek");
  sink.kept_before = kFileStart;
  sink.kept_after = kFileEnd;
  // Filler the line did not reach is none of grade's; it never holds a dot.
  sink.read_back = [](int ours) {
    lseek(ours, 0, SEEK_SET);
    std::string text = child::drain(ours);
    if (text.size() == kFileStart.size() + kFiller.size() + kFileEnd.size()) {
      std::size_t end = kFileStart.size() + kFiller.size();
      while (end > kFileStart.size() && text[end - 1] == '.') --end;
      text.erase(end, kFileStart.size() + kFiller.size() - end);
    }
    return text;
  };
  return sink;
}

// `{ echo first; grade; echo after; } > file`: the caller writes before and after grade through
// the one open file, and finds both.
const std::string kCallerFirst = "written by the caller first\n";
const std::string kCallerAfter = "written by the caller after\n";
Sink file_shared_with_caller() {
  Sink sink = file_holding("", O_WRONLY);
  write_all(sink.child.get(), kCallerFirst, "write to the shared file");
  sink.kept_before = kCallerFirst;
  sink.kept_after = kCallerAfter;
  sink.after_run = [](int fd) { write_all(fd, kCallerAfter, "write after grade"); };
  return sink;
}

// Typed on the terminal before grade runs, and waiting there for whoever reads it next.
const std::string kTypedAhead = "typed ahead\n";

// A pseudo-terminal whose output is read while grade runs, and which holds typed-ahead input that
// has reached the terminal before grade starts, so that a flush of either queue is seen every
// time. Raw, where the newline stays one byte; cooked, as a shell leaves it, where the terminal
// turns it into CR LF, which is turned back here. Echo is off in both, so that the typed text
// stays on the input side.
Sink terminal(bool raw) {
  // A chroot or container may lack them: then say what to mount rather than only what failed.
  const std::string missing =
      " (terminals need /dev/ptmx and devpts: mount -t devpts -o ptmxmode=0666 devpts /dev/pts, "
      "and ln -sf pts/ptmx /dev/ptmx where /dev/ptmx is missing)";
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) failed("posix_openpt" + missing);
  if (grantpt(master.get()) != 0) failed("grantpt" + missing);
  if (unlockpt(master.get()) != 0) failed("unlockpt");
  const char* name = ptsname(master.get());
  if (name == nullptr) failed("ptsname" + missing);
  Fd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) failed(std::string("open ") + name + missing);
  termios mode{};
  if (tcgetattr(slave.get(), &mode) != 0) failed("tcgetattr");
  if (raw) cfmakeraw(&mode);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(slave.get(), TCSANOW, &mode) != 0) failed("tcsetattr");
  write_all(master.get(), kTypedAhead, "typing ahead on the terminal");
  pollfd typed{slave.get(), POLLIN, 0};
  if (poll(&typed, 1, 5000) != 1) failed("waiting for typed-ahead input to reach the terminal");
  const int from = master.get();
  auto reading = std::make_shared<std::future<std::string>>(
      std::async(std::launch::async, [from] { return child::drain(from); }));
  return {std::move(slave), std::move(master), [reading, raw](int) {
            std::string text = reading->get();
            for (std::size_t at; !raw && (at = text.find("\r\n")) != std::string::npos;) {
              text.erase(at, 1);
            }
            return text;
          }};
}

Sink raw_terminal() { return terminal(true); }
Sink cooked_terminal() { return terminal(false); }

// A terminal its caller has made nonblocking, as a program reading keys without waiting does;
// whoever clears O_NONBLOCK on it clears it for that program too.
Sink nonblocking_terminal() {
  Sink sink = terminal(true);
  const int flags = fcntl(sink.child.get(), F_GETFL);
  if (flags < 0 || fcntl(sink.child.get(), F_SETFL, flags | O_NONBLOCK) != 0) failed("fcntl");
  return sink;
}

// A socket, through which a following writer's text still arrives after grade's.
const std::string kFollowingWriter = "from the next writer\n";
Sink socket_sink() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) failed("socketpair");
  Sink sink{Fd(ends[1]), Fd(ends[0]), [](int fd) { return child::drain(fd); }};
  sink.kept_after = kFollowingWriter;
  // Sent without SIGPIPE: a socket that grade shut down must fail the test, not end it.
  sink.after_run = [](int fd) {
    const ssize_t sent = send(fd, kFollowingWriter.data(), kFollowingWriter.size(), MSG_NOSIGNAL);
    EXPECT_EQ(sent, static_cast<ssize_t>(kFollowingWriter.size()))
        << "the socket no longer carries what a following writer sends: " << strerror(errno);
  };
  return sink;
}

Sink null_input() { return {child::open_file("/dev/null", O_RDONLY), Fd()}; }

// Input waiting in a pipe whose writer stays open while grade runs, so that a program that read
// its input would block until the time limit; read back is whatever was left unread.
const std::string kPendingInput = "data waiting for a reader\n";
Sink pending_input() {
  auto [r, w] = child::make_pipe();
  write_all(w.get(), kPendingInput, "write to the input pipe");
  Fd reader(fcntl(r.get(), F_DUPFD_CLOEXEC, 3));
  if (reader.get() < 0) failed("fcntl");
  auto writer = std::make_shared<Fd>(std::move(w));
  return {std::move(r), std::move(reader), [writer](int fd) {
            writer->reset();
            return child::drain(fd);
          }};
}

// A regular file given as input part-read, as a script's earlier `read` leaves it: its offset is
// the next reader's, and read back is what lies past it.
const std::string kInputRead = "already read\n";
const std::string kInputLeft = "left for the next reader\n";
Sink file_input_part_read() {
  Sink sink = file_holding(kInputRead + kInputLeft, O_RDONLY);
  if (lseek(sink.child.get(), static_cast<off_t>(kInputRead.size()), SEEK_SET) < 0) failed("lseek");
  sink.kept_before.clear();
  sink.read_back = [](int ours) {
    lseek(ours, static_cast<off_t>(kInputRead.size()), SEEK_SET);
    return child::drain(ours);
  };
  return sink;
}

// Places a write to fails, each for its own reason.
Sink full_device() { return {child::open_file("/dev/full", O_WRONLY), Fd()}; }
Sink closed() { return {Fd(), Fd()}; }
Sink read_only() { return {child::open_file("/dev/null", O_RDONLY), Fd()}; }
Sink reader_gone() { return {child::make_pipe().second, Fd()}; }
Sink peer_gone() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) failed("socketpair");
  close(ends[0]);
  return {Fd(ends[1]), Fd()};
}

// A pipe already full, whose reader stays open and never reads.
std::pair<Fd, Fd> full_pipe() {
  auto [r, w] = child::make_pipe(O_NONBLOCK);
  const std::string block(65536, 'x');
  while (write(w.get(), block.data(), block.size()) > 0) {
  }
  if (errno != EAGAIN) failed("filling a pipe");
  return {std::move(r), std::move(w)};
}

// As a reader that has stopped reading leaves a nonblocking descriptor: a write meets EAGAIN, not
// EPIPE.
Sink full_nonblocking_pipe() {
  auto [r, w] = full_pipe();
  return {std::move(w), std::move(r)};
}

// The same with a writer that waits, so that grade's write blocks for as long as it lives.
Sink full_blocking_pipe() {
  auto [r, w] = full_pipe();
  if (fcntl(w.get(), F_SETFL, 0) != 0) failed("fcntl(F_SETFL)");
  return {std::move(w), std::move(r)};
}

struct Place {
  const char* name;
  MakeSink make;
};

void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

// --- running grade, and what every run must leave as it found -----------------------------------

struct Launch {
  std::vector<std::string> argv{"grade"};
  std::vector<std::string> env;
  MakeSink stdin_from = null_input;
  MakeSink stdout_to = pipe_sink;
  // A packet pipe, so that every check of what grade says is also a check that it said it in one
  // write, as a log that several programs write to needs.
  MakeSink stderr_to = packet_pipe_sink;
  bool stderr_to_stdout = false;  // `2>&1`: stderr is stdout's descriptor, and stderr_to unused
  std::vector<int> ignored_signals;
  std::vector<child::Limit> limits;
  std::vector<child::Fault> faults;
  std::vector<child::TracedFault> traced_faults;
  std::optional<child::SignalInCall> signal_in_call;
  // A dynamic program is traced only where a fault or signal needs it, or where this asks: a
  // sanitizer's leak check cannot run under a tracer, and runs on all the others.
  bool traced_when_dynamic = false;
  std::chrono::milliseconds limit{10000};
};

struct Result {
  child::Outcome outcome;
  std::string in;  // what stdin's place holds afterwards: left unread, or written to a terminal
  std::string out;
  std::string err;
};

// What a caller can see of one of its open files, before and after grade.
struct Description {
  int flags = -1;
  off_t offset = -1;  // -1 where it cannot seek
  bool terminal = false;
  termios mode{};
  int queued = -1;  // typed-ahead input waiting on a terminal
};

Description description_of(int fd) {
  Description d;
  if (fd < 0) return d;
  d.flags = fcntl(fd, F_GETFL);
  d.offset = lseek(fd, 0, SEEK_CUR);
  d.terminal = tcgetattr(fd, &d.mode) == 0;
  if (d.terminal && ioctl(fd, FIONREAD, &d.queued) != 0) d.queued = -1;
  return d;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The bytes the traced program's writes to these descriptors reported written.
long long bytes_written(const std::vector<child::Call>& calls, const std::vector<int>& fds) {
  long long total = 0;
  for (const child::Call& call : calls) {
    const bool to_them =
        std::find(fds.begin(), fds.end(), static_cast<int>(call.args[0])) != fds.end();
    if ((call.nr == SYS_write || call.nr == SYS_writev) && to_them && call.returned &&
        call.result > 0) {
      total += call.result;
    }
  }
  return total;
}

// A stream's open file as grade leaves it: the same status flags (O_APPEND, O_NONBLOCK), an
// offset moved by exactly what was written through it, a terminal's modes and typed-ahead input
// untouched, and a named file still the same file under its name.
void expect_left_as_found(const char* stream, int fd, const Description& before,
                          std::optional<long long> written, const Sink& sink) {
  if (fd < 0) return;
  const Description after = description_of(fd);
  EXPECT_EQ(after.flags, before.flags) << stream << "'s status flags changed";
  if (before.offset >= 0 && written) {
    EXPECT_EQ(after.offset - before.offset, *written)
        << stream << "'s offset moved by other than the bytes written through it";
  }
  if (before.terminal) {
    EXPECT_TRUE(same_mode(after.mode, before.mode)) << stream << "'s terminal modes changed";
    EXPECT_EQ(after.queued, before.queued)
        << stream << "'s terminal lost typed-ahead input (read or flushed)";
  }
  if (sink.named) {
    struct stat by_name {};
    struct stat by_fd {};
    const bool found = stat(sink.named->path.c_str(), &by_name) == 0;
    EXPECT_TRUE(found && fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
                by_name.st_ino == by_fd.st_ino)
        << stream << "'s file is no longer the file under its name " << sink.named->path;
  }
}

// What arrived, with what the caller had around it checked and taken off.
std::string without_kept(const char* stream, const Sink& sink, std::string text) {
  const std::size_t kept = sink.kept_before.size() + sink.kept_after.size();
  const bool intact =
      text.size() >= kept && text.compare(0, sink.kept_before.size(), sink.kept_before) == 0 &&
      text.compare(text.size() - sink.kept_after.size(), std::string::npos, sink.kept_after) == 0;
  if (!intact) {
    ADD_FAILURE() << stream
                  << " lost what the caller had around the line: " << testing::PrintToString(text);
    return text;
  }
  return text.substr(sink.kept_before.size(), text.size() - kept);
}

// A directory of the run's own, removed at the end, with what is in it when asked.
class Directory {
 public:
  Directory() : path_(temp_dir() + "grade-run-XXXXXX") {
    if (mkdtemp(path_.data()) == nullptr) failed("mkdtemp " + path_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

 private:
  std::string path_;
};

// The tracer knows x86-64's calls alone. Elsewhere the runs that need no traced fault still run,
// unchecked by the system-call contract, and the test of the contract itself fails saying why.
#if defined(__x86_64__)
constexpr bool kCallsTraced = true;
#else
constexpr bool kCallsTraced = false;
#endif

// Runs grade as the launch says and checks the contracts that hold on every run: the system
// calls it may make (where it is traced), that every open file it was given is left as it was
// found, that it ends in the caller's process group and session, and that it leaves nothing new
// in its working directory or its TMPDIR, which are its own and empty. /tmp is shared with every
// other process on the machine, so it is the system-call contract that keeps grade out of it.
Result run_grade(const Launch& launch) {
  Sink in = launch.stdin_from();
  Sink out = launch.stdout_to();
  Sink err = launch.stderr_to_stdout ? Sink{} : launch.stderr_to();
  const Directory cwd;
  const Directory tmp;
  child::Options options;
  options.argv = launch.argv;
  options.env = launch.env;
  options.env.push_back("TMPDIR=" + tmp.path());
  options.cwd = cwd.path();
  // A sink with no descriptor of its own (closed) leaves that stream closed in the child.
  static_assert(child::kAbsent == -1, "Fd holds -1 when it holds nothing");
  const int err_fd = launch.stderr_to_stdout ? out.child.get() : err.child.get();
  options.fds = {in.child.get(), out.child.get(), err_fd};
  options.ignored_signals = launch.ignored_signals;
  options.limits = launch.limits;
  options.faults = launch.faults;
  options.traced_faults = launch.traced_faults;
  options.signal_in_call = launch.signal_in_call;
  options.limit = launch.limit;
  const elf::Program* under_test = program_under_test();
  const bool dynamic = under_test == nullptr || under_test->linkage == elf::Linkage::dynamic;
  options.record_calls = (kCallsTraced && (!dynamic || launch.traced_when_dynamic)) ||
                         !launch.traced_faults.empty() || launch.signal_in_call;
  // A sanitizer's leak check stops the program's threads with ptrace, which a traced program
  // cannot, and it then fails the run; it is checked on every run that is not traced.
  if (dynamic && options.record_calls) options.env.push_back("ASAN_OPTIONS=detect_leaks=0");

  const Description in_before = description_of(in.child.get());
  const Description out_before = description_of(out.child.get());
  const Description err_before = description_of(err.child.get());
  Result result;
  result.outcome = child::run(program(), options);
  const std::vector<child::Call>& calls = result.outcome.calls;

  if (options.record_calls && under_test != nullptr) {
    const std::vector<std::string> refused = contract::refused(calls, *under_test);
    EXPECT_TRUE(refused.empty()) << elf::name(under_test->linkage)
                                 << " program made calls outside its contract:\n  "
                                 << testing::PrintToString(refused);
  }
  EXPECT_EQ(result.outcome.group, getpgrp()) << "grade ended in a process group of its own";
  EXPECT_EQ(result.outcome.session, getsid(0)) << "grade ended in a session of its own";
  const std::optional<long long> unknown;
  const auto written = [&](std::vector<int> fds) {
    return options.record_calls ? std::optional<long long>(bytes_written(calls, fds)) : unknown;
  };
  expect_left_as_found("stdin", in.child.get(), in_before, written({0}), in);
  expect_left_as_found("stdout", out.child.get(), out_before,
                       written(launch.stderr_to_stdout ? std::vector<int>{1, 2} : std::vector{1}),
                       out);
  expect_left_as_found("stderr", err.child.get(), err_before, written({2}), err);
  EXPECT_EQ(cwd.entries(), std::vector<std::string>()) << "left in its working directory";
  EXPECT_EQ(tmp.entries(), std::vector<std::string>()) << "left in its TMPDIR";

  // The caller writes on, and then our copies of the child's ends go, so that reading back meets
  // end of file.
  if (out.child.get() >= 0) out.after_run(out.child.get());
  if (err.child.get() >= 0) err.after_run(err.child.get());
  in.child.reset();
  out.child.reset();
  err.child.reset();
  result.in = in.read_back(in.ours.get());
  result.out = without_kept("stdout", out, out.read_back(out.ours.get()));
  result.err = without_kept("stderr", err, err.read_back(err.ours.get()));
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
  launch.traced_when_dynamic = true;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

// Only the packet pipe can see a line written in pieces, as its row's name says.
const std::vector<Place> kOutputs{
    {"pipe", pipe_sink},
    {"packet_pipe_in_one_write", packet_pipe_sink},
    {"file", file_sink},
    {"appending_file", appending_file},
    {"file_read_write_at_an_offset", file_read_write_at_offset},
    {"file_shared_with_the_caller", file_shared_with_caller},
    {"raw_terminal", raw_terminal},
    {"cooked_terminal", cooked_terminal},
    {"nonblocking_terminal", nonblocking_terminal},
    {"socket", socket_sink},
};

INSTANTIATE_TEST_SUITE_P(Sinks, OutputTo, testing::ValuesIn(kOutputs),
                         [](const auto& row) { return std::string(row.param.name); });

// --- what it is given and must ignore ----------------------------------------------------------

struct InputCase {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Names that a program might take as asking it to say less, more, or in colour.
const std::vector<std::string> kTemptingVariables{"QUIET=1",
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

// Arguments a program might take as options, asking it to say less or more.
const std::vector<std::string> kOptionLike{
    "grade", "--help", "--version", "-h",       "-V", "-",         "--",      "-x",
    "-q",    "-s",     "--quiet",   "--silent", "-v", "--verbose", "--debug", "--color=always"};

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
      {"shell_like_environment",
       {"grade"},
       {"PATH=/nonexistent", "HOME=/nonexistent", "TERM=dumb", "COLUMNS=3", "POSIXLY_CORRECT=1"}},
      {"grade_named_variables", {"grade"}, {"GRADE=50", "GRADE_REPORT=Good Data", "grade=1"}},
      {"quiet_verbose_debug_and_colour_switches", {"grade"}, kTemptingVariables},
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
      << "the tracer recorded nothing" << (kCallsTraced ? "" : ": it traces x86-64's calls only");
  EXPECT_EQ(r.outcome.calls.back().nr, SYS_exit_group)
      << "the last call recorded: " << child::describe(r.outcome.calls.back());
}

// --- when the report cannot be delivered -------------------------------------------------------

// A way for the report to fail, and what grade must then say and have delivered.
struct Fault {
  std::string name;
  int error;  // what the diagnostic must name
  // The place stdout is, which refuses the write by its nature; none where the fault is made on
  // descriptor 1, whatever stdout is.
  MakeSink stdout_to = nullptr;
  std::vector<int> ignored_signals{};
  std::vector<child::Fault> injected{};
  std::vector<child::TracedFault> traced{};
  std::string delivered{};  // what stdout holds afterwards, where it can be read back
  std::string ending = kExited1;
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

// With SIGPIPE at its default, a write to a pipe or socket whose reader has gone ends the
// process by that signal, saying nothing, as it ends any filter.
Fault at_default_sigpipe(Fault fault) {
  fault.name += "_sigpipe_default";
  fault.ending = kKilledBySigpipe;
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
// line must not arrive after all. EINTR is a write interrupted by a signal before it wrote
// anything, which must be reported, not taken for success.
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

const std::vector<Fault> kPlacedFaults{
    at("full_device", full_device, ENOSPC),
    at("closed", closed, EBADF),
    at("read_only", read_only, EBADF),
    ignoring_sigpipe(at("reader_gone", reader_gone, EPIPE)),
    at_default_sigpipe(at("reader_gone", reader_gone, EPIPE)),
    ignoring_sigpipe(at("socket_peer_gone", peer_gone, EPIPE)),
    at_default_sigpipe(at("socket_peer_gone", peer_gone, EPIPE)),
    at("full_nonblocking_pipe", full_nonblocking_pipe, EAGAIN),
};

const std::vector<Fault> kInjectedFaults{
    every_write_fails(EIO),    every_write_fails(EDQUOT), first_write_fails(EIO),
    first_write_fails(EAGAIN), first_write_fails(EINTR),  close_fails(EIO),
    close_fails(EDQUOT),       close_fails(ENOSPC),       close_fails(EINTR),
};

Launch launch_with(const Fault& fault) {
  Launch launch;
  if (fault.stdout_to != nullptr) launch.stdout_to = fault.stdout_to;
  launch.ignored_signals = fault.ignored_signals;
  launch.faults = fault.injected;
  launch.traced_faults = fault.traced;
  return launch;
}

// How the caller laid out the streams around a fault: where stdout is, where a fault on
// descriptor 1 leaves it free to be anything, and where stderr is.
enum class Stderr { pipe, terminal, closed, stdout };
struct Streams {
  const char* name;
  MakeSink stdout_to;  // unused for a fault at a place of its own
  Stderr stderr_to;
};

void PrintTo(const Streams& streams, std::ostream* os) { *os << streams.name; }

const std::vector<Streams> kStreamsAroundAPlace{
    {"stderr_pipe", nullptr, Stderr::pipe},
    {"stderr_terminal", nullptr, Stderr::terminal},
    {"stderr_closed", nullptr, Stderr::closed},
    {"stderr_to_stdout", nullptr, Stderr::stdout},
};

const std::vector<Streams> kStreamsAroundDescriptor1{
    {"stdout_pipe", pipe_sink, Stderr::pipe},
    {"stdout_file", file_sink, Stderr::pipe},
    {"stdout_file_read_write_at_an_offset", file_read_write_at_offset, Stderr::pipe},
    {"stdout_file_shared_with_the_caller", file_shared_with_caller, Stderr::pipe},
    {"stdout_raw_terminal", raw_terminal, Stderr::pipe},
    {"stdout_cooked_terminal", cooked_terminal, Stderr::pipe},
    {"stdout_socket", socket_sink, Stderr::pipe},
    {"stdout_and_stderr_one_file", file_sink, Stderr::stdout},
    {"stderr_terminal", pipe_sink, Stderr::terminal},
    {"stderr_closed", pipe_sink, Stderr::closed},
};

// What the caller gives grade besides its streams, none of which may change what it says or how
// it ends.
struct Given {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

void PrintTo(const Given& given, std::ostream* os) { *os << given.name; }

const std::vector<Given> kGiven{
    {"nothing_given", {"grade"}, {}},
    {"quiet_verbose_debug_and_colour_variables", {"grade"}, kTemptingVariables},
    {"quiet_silent_and_other_options", kOptionLike, {}},
};

// Every fault, on every layout of the streams that can carry it, whatever the caller gives: the
// status says it (1, or death by SIGPIPE at its default); the diagnostic arrives once, in one
// write, wherever stderr can take it, and nowhere else; stdout holds only what was delivered before
// the failure. With stdout and stderr one file, the diagnostic follows what was delivered.
class WriteFailure : public testing::TestWithParam<std::tuple<Fault, Streams, Given>> {};

TEST_P(WriteFailure, EndsInFailureAndTheDiagnosticArrivesOnceWhereStderrCanTakeIt) {
  const auto& [fault, streams, given] = GetParam();
  Launch launch = launch_with(fault);
  if (fault.stdout_to == nullptr) launch.stdout_to = streams.stdout_to;
  launch.argv = given.argv;
  launch.env = given.env;
  launch.stderr_to_stdout = streams.stderr_to == Stderr::stdout;
  if (streams.stderr_to == Stderr::terminal) launch.stderr_to = cooked_terminal;
  if (streams.stderr_to == Stderr::closed) launch.stderr_to = closed;
  const Result r = run_grade(launch);
  const bool says = fault.ending == kExited1;
  const std::string said = says ? diagnostic(fault.error) : "";
  EXPECT_EQ(child::describe(r.outcome), fault.ending);
  const bool stderr_apart =
      streams.stderr_to == Stderr::pipe || streams.stderr_to == Stderr::terminal;
  EXPECT_EQ(r.err, stderr_apart ? said : "");
  // A place that refuses the write has nothing to read back, whatever went to it.
  const bool one_file = launch.stderr_to_stdout && fault.stdout_to == nullptr;
  EXPECT_EQ(r.out, fault.delivered + (one_file ? said : ""));
}

const auto fault_name = [](const auto& row) {
  return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name + "_" +
         std::get<2>(row.param).name;
};

INSTANTIATE_TEST_SUITE_P(AtAPlace, WriteFailure,
                         testing::Combine(testing::ValuesIn(kPlacedFaults),
                                          testing::ValuesIn(kStreamsAroundAPlace),
                                          testing::ValuesIn(kGiven)),
                         fault_name);

INSTANTIATE_TEST_SUITE_P(OnDescriptor1, WriteFailure,
                         testing::Combine(testing::ValuesIn(kInjectedFaults),
                                          testing::ValuesIn(kStreamsAroundDescriptor1),
                                          testing::ValuesIn(kGiven)),
                         fault_name);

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
  launch.limits = {{RLIMIT_FSIZE, limit, hard_above ? RLIM_INFINITY : limit}};
  launch.ignored_signals = sigxfsz.ignored_signals;
  const Result r = run_grade(launch);
  EXPECT_EQ(child::describe(r.outcome), sigxfsz.ending);
  EXPECT_EQ(r.err, sigxfsz.err);
  EXPECT_EQ(r.out, "Bad ");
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
    [](const auto& row) {
      return std::string("stdout_") + std::get<0>(row.param).name + "_stderr_" +
             std::get<1>(row.param).name +
             (std::get<2>(row.param) ? "_sigpipe_ignored" : "_sigpipe_default");
    });

// --- hostile limits and signals ----------------------------------------------------------------

// Limits a caller may set far below what programs are used to. A static program needs none of
// what they take away, but for static glibc's start-up, which takes a heap of 132 KiB before main
// and dies by SIGSEGV where RLIMIT_DATA or RLIMIT_AS leaves no room for it: that build's
// documented limit (bench/README.md). Measured, it needs 184 KiB of RLIMIT_DATA (it dies at 180)
// and 980 KiB of RLIMIT_AS; the rows keep well clear of both, so that a glibc release a few pages
// larger or smaller does not flip them.
struct LimitCase {
  const char* name;
  std::vector<child::Limit> limits;
  bool glibc_dies;  // in static glibc's start-up, by SIGSEGV
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned long long kKiB = 1024;
const child::Limit kSmallStack{RLIMIT_STACK, 64 * kKiB, 64 * kKiB};
const child::Limit kThreeFiles{RLIMIT_NOFILE, 3, 3};
const child::Limit kSmallData{RLIMIT_DATA, 64 * kKiB, 64 * kKiB};
const child::Limit kDataForGlibc{RLIMIT_DATA, 256 * kKiB, 256 * kKiB};
const child::Limit kSmallAddressSpace{RLIMIT_AS, 512 * kKiB, 512 * kKiB};
const child::Limit kAddressSpaceForGlibc{RLIMIT_AS, 2048 * kKiB, 2048 * kKiB};

class HostileLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(HostileLimits, NeverFailSilentlyAndAStaticProgramNeedsOnlyWhatItsCLibraryDocuments) {
  const elf::Program* under_test = program_under_test();
  ASSERT_NE(under_test, nullptr);
  Launch launch;
  launch.limits = GetParam().limits;
  const Result r = run_grade(launch);
  const std::string ending = child::describe(r.outcome);
  // Whatever the program, a run that did not deliver the line must not exit 0.
  EXPECT_EQ(ending == kExited0, r.out == kReport) << ending << ", stdout " << r.out;
  // A dynamic program's loader and a sanitizer's runtime need what they need, and are no
  // grade's; a static program's needs are its C library's alone.
  switch (under_test->linkage) {
    case elf::Linkage::static_musl:
      EXPECT_EQ(ending, kExited0);
      EXPECT_EQ(r.out, kReport);
      break;
    case elf::Linkage::static_glibc:
      EXPECT_EQ(ending, GetParam().glibc_dies ? kKilledBySigsegv : kExited0);
      EXPECT_EQ(r.out, GetParam().glibc_dies ? "" : kReport);
      break;
    case elf::Linkage::dynamic:
      return;
  }
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, HostileLimits,
    testing::Values(LimitCase{"stack_64k", {kSmallStack}, false},
                    LimitCase{"three_files", {kThreeFiles}, false},
                    LimitCase{"data_64k_below_static_glibc_start_up", {kSmallData}, true},
                    LimitCase{"data_256k", {kDataForGlibc}, false},
                    LimitCase{"address_space_512k", {kSmallAddressSpace}, true},
                    LimitCase{"address_space_2m", {kAddressSpaceForGlibc}, false},
                    LimitCase{"all_small_at_once",
                              {kSmallStack, kThreeFiles, kSmallData, kSmallAddressSpace},
                              true},
                    LimitCase{"all_at_static_glibc_need",
                              {kSmallStack, kThreeFiles, kDataForGlibc, kAddressSpaceForGlibc},
                              false}),
    [](const auto& row) { return std::string(row.param.name); });

// A caller's kill reaches grade while its write blocks on a full pipe whose reader never reads:
// each ends it by that very signal, at its default, well within the bound, with nothing said.
// grade sets no timer and no handler of its own, which the system-call contract checks.
class BlockedWrite : public testing::TestWithParam<int> {};

TEST_P(BlockedWrite, EndsByTheSignalACallerSends) {
  Launch launch;
  launch.stdout_to = full_blocking_pipe;
  launch.signal_in_call = child::SignalInCall{GetParam(), kWriteCalls, STDOUT_FILENO};
  launch.limit = std::chrono::milliseconds(5000);
  const Result r = run_grade(launch);
  const int sig = GetParam();
  EXPECT_EQ(child::describe(r.outcome),
            "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedWrite, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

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
                         [](const auto& row) { return row.param.name; });

}  // namespace
