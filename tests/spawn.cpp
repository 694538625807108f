#include "spawn.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace spawn {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The steps of setting up a child, as it reports the one that failed.
enum Step : int { kPlaceDescriptors, kSignals, kNoNewPrivileges, kFilter, kExec };
const char* const kStepNames[] = {
    "placing the standard descriptors",
    "setting the signal disposition",
    "prctl(PR_SET_NO_NEW_PRIVS)",
    "installing the seccomp fault filter (the kernel must allow seccomp filters)",
    "exec",
};

// Reports the failed step and errno to the parent through the close-on-exec pipe, and ends.
[[noreturn]] void child_failed(int report, Step step) {
  const int message[2] = {step, errno};
  [[maybe_unused]] const ssize_t n = write(report, message, sizeof message);
  _exit(126);
}

// A classic BPF program for seccomp: each fault fails its system call when the first argument is
// the fault's descriptor; every other call is allowed.
std::vector<sock_filter> fault_filter(const std::vector<Fault>& faults) {
  const auto load = [](std::uint32_t offset) -> sock_filter {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
  };
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  std::vector<sock_filter> program{
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      allow,
  };
  for (const Fault& fault : faults) {
    // The descriptor is an int, so the low half of the 64-bit argument is all the kernel uses.
    const std::vector<sock_filter> match{
        load(offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.syscall), 0, 3),
        load(offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)),
    };
    program.insert(program.end(), match.begin(), match.end());
  }
  program.push_back(allow);
  return program;
}

// Between fork and exec only async-signal-safe calls are made; everything else was prepared before.
[[noreturn]] void become_child(const char* path, char* const argv[], char* const envp[],
                               const Options& options, const sock_fprog* filter, int report) {
  // Lift every source above 2 first, so that placing one on its number cannot clobber another.
  int lifted[3];
  for (int i = 0; i < 3; ++i) {
    lifted[i] = options.fds[i] == closed ? -1 : fcntl(options.fds[i], F_DUPFD, 3);
    if (options.fds[i] != closed && lifted[i] < 0) child_failed(report, kPlaceDescriptors);
  }
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] < 0) {
      close(i);
    } else if (dup2(lifted[i], i) < 0) {
      child_failed(report, kPlaceDescriptors);
    }
  }
  // A stray inherited descriptor would hide the faults under test (a pipe's reader held open
  // here keeps a write from failing), so nothing but 0, 1 and 2 goes across; the report pipe is
  // close-on-exec.
  const auto close_from_to = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0U) != 0) {
      for (unsigned fd = first; fd <= last && fd < 4096; ++fd) close(static_cast<int>(fd));
    }
  };
  close_from_to(3, static_cast<unsigned>(report) - 1);
  close_from_to(static_cast<unsigned>(report) + 1, ~0U);

  struct sigaction action {};
  action.sa_handler = options.ignore_sigpipe ? SIG_IGN : SIG_DFL;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) != 0) child_failed(report, kSignals);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Last, so that nothing above runs under the filter.
  if (filter != nullptr) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_failed(report, kNoNewPrivileges);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) != 0) child_failed(report, kFilter);
  }

  execve(path, argv, envp);
  child_failed(report, kExec);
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
  std::vector<sock_filter> filter = fault_filter(options.faults);
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};

  // Above 2, so that placing the child's standard descriptors cannot land on it.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  Fd report_r(ends[0]);
  Fd report_w(ends[1]);
  if (report_w.get() < 3) {
    report_w = Fd(fcntl(report_w.get(), F_DUPFD_CLOEXEC, 3));
    if (report_w.get() < 0) fail("fcntl");
  }

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    become_child(path.c_str(), argv.data(), envp.data(), options,
                 options.faults.empty() ? nullptr : &program, report_w.get());
  }
  report_w.reset();
  // End of file, once exec has closed the child's end; a message, if a step failed.
  const std::string message = drain(report_r.get(), options.limit);
  int failure[2];
  if (message.size() == sizeof failure) {
    std::memcpy(failure, message.data(), sizeof failure);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::system_error(
        failure[1], std::generic_category(),
        std::string("child set-up: ") + kStepNames[failure[0]] + " for " + path);
  }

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

std::string drain_once(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return "";
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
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
