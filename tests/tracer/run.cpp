// Running a program as a child: forked, set up (child/set_up.h), traced where the options ask
// and waited for within its time limit, and a system call in words.
#include <fcntl.h>
#include <linux/filter.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child/child.h"
#include "child/set_up.h"
#include "program/platform.h"
#include "tracer/fault_filter.h"
#include "tracer/syscall_names.h"
#include "tracer/tracee.h"

// Syscall numbers, the seccomp filter's architecture check and the registers the tracer rewrites
// are all x86-64's (platform.h); built for another machine, every run with faults fails and says
// why.
namespace child {

namespace {

using detail::fail;
using detail::kNotX86_64;
using detail::note_group_and_session;
using detail::path_argument;
using detail::traced;
using detail::wait_for;

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

// Kills the child at the limit, so that every blocking wait on it, a tracer's included, ends by
// then. Through a pidfd, so that a child reaped meanwhile can never be confused with a process
// that has since taken its number.
class Watchdog {
 public:
  Watchdog(pid_t pid, std::chrono::milliseconds limit)
      : pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0U))) {
    if (pidfd_.get() < 0) {
      const int error = errno;
      kill(pid, SIGKILL);  // not yet reaped, so the number is still the child's
      int ignored;
      waitpid(pid, &ignored, __WALL);
      errno = error;
      fail("pidfd_open (needed to bound the wait on the child)");
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    thread_ = std::thread([this, deadline] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!woken_.wait_until(lock, deadline, [this] { return done_; })) {
        fired_ = true;
        syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0U);
      }
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { stop(); }

  // Whether the limit came first; the child may still be waited for after this.
  bool stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  Fd pidfd_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Waits for a child that is not traced to end, and notes its group and session before reaping it.
void wait_untraced(pid_t pid, Outcome& outcome) {
  siginfo_t info{};
  int done;
  while ((done = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 &&
         errno == EINTR) {
  }
  if (done == 0) note_group_and_session(pid, outcome);
  wait_for(pid, &outcome.status);
}

// Traces or waits for the child, within its time limit.
Outcome wait_within(pid_t pid, const Options& options) {
  Outcome outcome;
  Watchdog watchdog(pid, options.time_limit);
#if GRADE_TESTS_X86_64
  if (traced(options)) {
    try {
      detail::trace(pid, options, outcome);
    } catch (...) {
      kill(pid, SIGKILL);  // not yet reaped, so the number is still the child's
      int ignored;
      waitpid(pid, &ignored, __WALL);
      throw;
    }
  } else {
    wait_untraced(pid, outcome);
  }
#else
  wait_untraced(pid, outcome);
#endif
  const bool killed = WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGKILL;
  outcome.finished = !(watchdog.stop() && killed);
  return outcome;
}

}  // namespace

Outcome run(const std::string& path, const Options& options) {
#if !GRADE_TESTS_X86_64
  if (!options.faults.empty() || traced(options)) throw std::runtime_error(kNotX86_64);
#endif
  std::vector<char*> argv = pointers(options.argv);
  std::vector<char*> envp = pointers(options.env);
  std::vector<sock_filter> filter = detail::fault_filter(options.faults);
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
    detail::become_child(path.c_str(), argv.data(), envp.data(), options, traced(options),
                         options.faults.empty() ? nullptr : &program, report_w.get());
  }
  report_w.reset();

  Outcome outcome = wait_within(pid, options);
  // The child has ended, so its end of the pipe is closed: a message, if a step failed.
  detail::throw_if_set_up_failed(report_r.get(), path);
  if (!options.faults.empty() && WIFSIGNALED(outcome.status) &&
      WTERMSIG(outcome.status) == SIGSYS) {
    throw std::runtime_error(std::string(kNotX86_64) + ", and the seccomp filter killed " + path +
                             " for a call of another architecture");
  }
  return outcome;
}

std::string describe(const Call& call) {
  std::ostringstream text;
  text << syscall_name(call.nr) << '(';
  const int path = path_argument(call.nr);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text << ", ";
    if (i == path) {
      text << '"' << call.path << '"';
    } else if (i == 0 && call.args[0] <= 0xffffffffULL) {
      // A descriptor, mostly, which the kernel reads as an int: AT_FDCWD is -100.
      text << static_cast<int>(static_cast<std::uint32_t>(call.args[0]));
    } else {
      text << "0x" << std::hex << call.args[static_cast<std::size_t>(i)] << std::dec;
    }
  }
  text << ')';
  if (call.returned) text << " = " << call.result;
  return text.str();
}

}  // namespace child
