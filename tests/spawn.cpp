#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace spawn {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Between fork and exec only async-signal-safe calls are made; everything else was prepared before.
[[noreturn]] void become_child(const char* path, char* const argv[], char* const envp[],
                               const Options& options) {
  // Lift every source above 2 first, so that placing one on its number cannot clobber another.
  int lifted[3];
  for (int i = 0; i < 3; ++i) {
    lifted[i] = options.fds[i] == closed ? -1 : fcntl(options.fds[i], F_DUPFD, 3);
    if (options.fds[i] != closed && lifted[i] < 0) _exit(126);
  }
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] < 0) {
      close(i);
    } else if (dup2(lifted[i], i) < 0) {
      _exit(126);
    }
  }
  // A stray inherited descriptor would hide the faults under test (a pipe's reader held open
  // here keeps a write from failing), so nothing but 0, 1 and 2 goes across.
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd < 4096; ++fd) close(fd);
  }

  struct sigaction action {};
  action.sa_handler = options.ignore_sigpipe ? SIG_IGN : SIG_DFL;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) != 0) _exit(126);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  execve(path, argv, envp);
  _exit(127);
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Outcome run(const std::string& path, const Options& options) {
  std::vector<char*> argv = pointers(options.argv);
  std::vector<char*> envp = pointers(options.env);

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) become_child(path.c_str(), argv.data(), envp.data(), options);

  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  Outcome outcome;
  for (;;) {
    const pid_t done = waitpid(pid, &outcome.status, WNOHANG);
    if (done == pid) {
      outcome.finished = true;
      return outcome;
    }
    if (done < 0 && errno != EINTR) fail("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

std::string describe(const Outcome& outcome) {
  if (!outcome.finished) return "still running at the time limit";
  if (WIFEXITED(outcome.status))
    return "exited with status " + std::to_string(WEXITSTATUS(outcome.status));
  if (WIFSIGNALED(outcome.status)) {
    const int sig = WTERMSIG(outcome.status);
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return "ended with wait status " + std::to_string(outcome.status);
}

std::string drain(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string data;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return data;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return data;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

std::pair<Fd, Fd> make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  return {Fd(ends[0]), Fd(ends[1])};
}

Fd open_file(const char* path, int flags) {
  const int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) fail(path);
  return Fd(fd);
}

}  // namespace spawn
