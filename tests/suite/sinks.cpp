#include "suite/sinks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child/child.h"
#include "suite/run.h"

namespace suite {

using child::Fd;

std::string temp_dir() {
  const char* named = getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? std::string(named) + "/" : testing::TempDir();
}

Named::~Named() { unlink(path.c_str()); }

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
  // A shorter line leaves some of the filler standing; that is taken off here so the comparison
  // with the line shows the short write, and the dot is chosen because the line holds none.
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

namespace {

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

}  // namespace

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

void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

const std::vector<Place>& outputs() {
  // Every sink is read back whole, so a line written in pieces looks the same on all but the packet
  // pipe, which keeps the seams: that row is the one holding grade to a single write.
  static const std::vector<Place> places{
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
  return places;
}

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

namespace {

// A pipe already full, whose reader stays open and never reads.
std::pair<Fd, Fd> full_pipe() {
  auto [r, w] = child::make_pipe(O_NONBLOCK);
  const std::string block(65536, 'x');
  while (write(w.get(), block.data(), block.size()) > 0) {
  }
  if (errno != EAGAIN) failed("filling a pipe");
  return {std::move(r), std::move(w)};
}

}  // namespace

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

}  // namespace suite
