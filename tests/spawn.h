// Runs an executable as a child process with exactly the descriptors, arguments, environment and
// SIGPIPE disposition a test asks for, and never waits on it without a bound.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace spawn {

// Owns one file descriptor and closes it when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Stands for a standard descriptor the child is started without.
constexpr int closed = -1;

// A system call that the kernel fails with error, in the child only, whenever its first argument
// is fd: the faults no ordinary descriptor gives, such as EIO from close on a network file system.
struct Fault {
  long syscall;
  int fd;
  int error;
};

struct Options {
  std::vector<std::string> argv;  // argv[0] included; empty starts the program with no argv at all
  std::vector<std::string> env;   // the child's whole environment
  std::array<int, 3> fds{closed, closed, closed};  // descriptors of ours to become its 0, 1 and 2
  bool ignore_sigpipe = false;                     // else SIGPIPE is at its default
  std::vector<Fault> faults;                       // installed as a seccomp filter before exec
  std::chrono::milliseconds limit{10000};          // killed if still running then
};

struct Outcome {
  bool finished = false;  // false when it was still running at the limit and had to be killed
  int status = 0;         // as waitpid reports it
};

// Every descriptor the caller holds must be close-on-exec: the child is given only those in fds.
// Throws std::system_error when the child could not be set up as asked or exec failed, naming
// the step, so that a missing facility (seccomp, say) fails a test rather than passing it.
Outcome run(const std::string& path, const Options& options);

// "exited with status N", "killed by signal N (NAME)" or "still running at the time limit", so
// that a failed expectation says what happened.
std::string describe(const Outcome& outcome);

// What fd yields until end of file or an error (a pseudo-terminal's master reports EIO once its
// other side is closed), and at most until the limit.
std::string drain(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// What one read of fd yields, waiting at most until the limit: a packet-mode pipe gives one write
// to each read. Empty at end of file, on an error or at the limit.
std::string drain_once(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

std::pair<Fd, Fd> make_pipe();  // read end, write end
Fd open_file(const char* path, int flags);

}  // namespace spawn
