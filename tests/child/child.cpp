// The child's set-up between fork and exec, what it reports of a step that failed, the
// descriptors the suite hands it, and how it ended, in words. Starting it, waiting for it and
// tracing it are the tracer's (tracer/run.cpp).
#include "child/child.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "child/libc.h"
#include "child/set_up.h"

namespace child {

namespace {

// Throws, naming the step and errno: a descriptor this process cannot make fails its test.
[[noreturn]] void failed(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The steps of setting up a child, as it reports the one that failed.
enum Step : int {
  kPlaceDescriptors,
  kSignals,
  kLimits,
  kDirectory,
  kTsc,
  kTrace,
  kNoNewPrivileges,
  kFilter,
  kExec,
  kSteps  // how many there are: not a step
};
// A step's name, in the step's order; a step added without one does not build.
const char* const kStepNames[] = {
    "placing the standard descriptors",
    "setting the signal dispositions",
    "setrlimit",
    "chdir to the working directory asked for",
    "prctl(PR_SET_TSC, PR_TSC_SIGSEGV) (the processor must let the kernel trap rdtsc)",
    "ptrace(PTRACE_TRACEME) (the kernel or a sandbox must allow tracing the child)",
    "prctl(PR_SET_NO_NEW_PRIVS)",
    "installing the seccomp fault filter (the kernel must allow seccomp filters)",
    "exec",
};
static_assert(sizeof kStepNames / sizeof kStepNames[0] == kSteps,
              "every step of the child's set-up has its name in kStepNames, in its order");

// Reports the failed step and errno to the parent through the close-on-exec pipe, and ends.
[[noreturn]] void child_failed(int report, Step step) {
  const int message[2] = {step, errno};
  [[maybe_unused]] const ssize_t n = write(report, message, sizeof message);
  _exit(126);
}

// Between fork and exec only async-signal-safe calls are made; everything else was prepared before.

// The sources as 0, 1 and 2, a closed one closed, and nothing else open across the exec.
void place_descriptors(const Options& options, int report) {
  // Lift every source above 2 first, so that placing one on its number cannot clobber another.
  int lifted[3];
  for (std::size_t i = 0; i < 3; ++i) {
    lifted[i] = options.fds[i] == kAbsent ? -1 : fcntl(options.fds[i], F_DUPFD, 3);
    if (options.fds[i] != kAbsent && lifted[i] < 0) child_failed(report, kPlaceDescriptors);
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
}

// Whatever the test runner was started with (a shell's background job ignores SIGINT, say),
// every signal starts at its default, and only the test says which are ignored. The C library
// keeps a few real-time signals of its own, which refuse to be set; nothing else may.
void set_signals(const Options& options, int report) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool settable = sig != SIGKILL && sig != SIGSTOP && (sig < 32 || sig >= SIGRTMIN);
    if (sigaction(sig, &action, nullptr) != 0 && settable) child_failed(report, kSignals);
  }
  action.sa_handler = SIG_IGN;
  for (const int sig : options.ignored_signals) {
    if (sigaction(sig, &action, nullptr) != 0) child_failed(report, kSignals);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

[[noreturn]] void detail::become_child(const char* path, char* const argv[], char* const envp[],
                                       const Options& options, bool traced,
                                       const sock_fprog* filter, int report) {
  place_descriptors(options, report);
  set_signals(options, report);
  for (const Limit& limit : options.limits) {
    const rlimit value{limit.soft, limit.hard};
    if (libc::set_limit(limit.resource, value) != 0) {
      child_failed(report, kLimits);
    }
  }
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_failed(report, kDirectory);
  // Linux keeps this across exec: seen on 6.18, where PR_GET_TSC after exec still says
  // PR_TSC_SIGSEGV and rdtsc then ends the program by SIGSEGV. glibc's dynamic loader reads the
  // counter in its own start-up, so a dynamic program given this dies before its main.
  if (options.tsc_faults && prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0) != 0) {
    child_failed(report, kTsc);
  }

  // Stopped until the parent has set its tracing options, which then apply from exec on.
  if (traced) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) child_failed(report, kTrace);
    raise(SIGSTOP);
  }

  // Last, so that nothing above runs under the filter.
  if (filter != nullptr) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_failed(report, kNoNewPrivileges);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) != 0) child_failed(report, kFilter);
  }

  execve(path, argv, envp);
  child_failed(report, kExec);
}

// The step that failed in the child, and its errno, as the child reported them before exec.
void detail::throw_if_set_up_failed(int report, const std::string& path) {
  const std::string message = drain(report, std::chrono::milliseconds(1000));
  int failure[2];
  if (message.size() != sizeof failure) return;
  std::memcpy(failure, message.data(), sizeof failure);
  throw std::system_error(failure[1], std::generic_category(),
                          std::string("child set-up: ") + kStepNames[failure[0]] + " for " + path);
}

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

std::pair<Fd, Fd> make_pipe(int flags) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | flags) != 0) {
    failed(flags & O_DIRECT ? "pipe2(O_DIRECT)" : "pipe2");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

Fd open_file(const std::string& path, int flags, int mode) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) failed("open " + path);
  return Fd(fd);
}

}  // namespace child
