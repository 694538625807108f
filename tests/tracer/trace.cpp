// The loop that follows a traced child from its stop before exec to its end, handing each stop to
// the concerns that asked for it, and the record of the calls the program makes.
#include <linux/audit.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

#include "program/platform.h"
#include "tracer/tracee.h"

namespace child::detail {

bool traced(const Options& options) {
  return options.record_calls || !options.traced_faults.empty() || options.signal_in_call ||
         options.start.changed() || options.measure_memory || options.watch;
}

void note_group_and_session(pid_t pid, Outcome& outcome) {
  outcome.group = getpgid(pid);
  outcome.session = getsid(pid);
}

#if GRADE_TESTS_X86_64
namespace {

class CallRecord : public Concern {
 public:
  explicit CallRecord(Outcome& outcome) : calls_(outcome.calls) {}

  bool stops_at_calls() const override { return true; }

  void entry(pid_t pid, long nr, const unsigned long long* args) override {
    Call call;
    call.nr = nr;
    for (std::size_t i = 0; i < call.args.size(); ++i) call.args[i] = args[i];
    const int path = path_argument(nr);
    if (path >= 0) call.path = read_string(pid, args[path]);
    if (is_write(nr)) call.written = read_written(pid, nr, call.args.data());
    calls_.push_back(std::move(call));
  }

  void exit(pid_t /*pid*/, long long& result) override {
    if (calls_.empty() || calls_.back().returned) return;
    calls_.back().returned = true;
    calls_.back().result = result;
  }

 private:
  std::vector<Call>& calls_;
};

// From /proc/PID/status: VmHWM, the process's peak resident memory since its exec, and RssAnon,
// the part of what is resident now that is its own rather than a file's pages, in KiB.
void note_memory(pid_t pid, Outcome& outcome) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) outcome.peak_rss_kib = std::stol(line.substr(6));
    if (line.rfind("RssAnon:", 0) == 0) outcome.anonymous_rss_kib = std::stol(line.substr(8));
  }
}

}  // namespace

std::unique_ptr<Concern> record_calls(Outcome& outcome) {
  return std::make_unique<CallRecord>(outcome);
}

namespace {

Concerns concerns_of(const Options& options, Outcome& outcome) {
  Concerns concerns;
  const auto add = [&concerns](std::unique_ptr<Concern> concern) {
    if (concern) concerns.push_back(std::move(concern));
  };
  if (options.record_calls) add(record_calls(outcome));
  add(change_start(options.start));
  add(traced_errors(options.traced_faults));
  add(short_writes(options.traced_faults));
  if (options.signal_in_call) add(signal_in_call(*options.signal_in_call, options.time_limit));
  if (options.watch) add(watch(*options.watch, outcome));
  return concerns;
}

// The stop the child is in, as far as the loop tells them apart.
enum class Stop { ended, exec, exit, call, trap, signal, other };

Stop stop_of(int status) {
  if (WIFEXITED(status) || WIFSIGNALED(status)) return Stop::ended;
  if (!WIFSTOPPED(status)) return Stop::other;
  if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) return Stop::exec;
  if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) return Stop::exit;
  if (WSTOPSIG(status) == (SIGTRAP | 0x80)) return Stop::call;
  if (WSTOPSIG(status) == SIGTRAP) return Stop::trap;
  return Stop::signal;
}

// Hands a system-call stop to the concerns: an entry in order, a return in reverse.
void at_call(pid_t pid, const Concerns& concerns) {
  __ptrace_syscall_info info{};
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
    fail("ptrace(PTRACE_GET_SYSCALL_INFO)");
  }
  if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
    long long result = info.exit.rval;
    for (auto concern = concerns.rbegin(); concern != concerns.rend(); ++concern) {
      (*concern)->exit(pid, result);
    }
    return;
  }
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return;
  if (info.arch != AUDIT_ARCH_X86_64) {
    kill(pid, SIGKILL);
    int status;
    wait_for(pid, &status);
    throw std::runtime_error(std::string(kNotX86_64) +
                             "; the child made a call of another architecture");
  }
  const long nr = static_cast<long>(info.entry.nr);
  unsigned long long args[6];
  for (std::size_t i = 0; i < 6; ++i) args[i] = info.entry.args[i];
  for (const auto& concern : concerns) concern->entry(pid, nr, args);
}

// Whether a SIGTRAP was one of the concerns', and not the program's own.
bool taken(pid_t pid, const Concerns& concerns) {
  siginfo_t info{};
  if (ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) != 0) fail("ptrace(PTRACE_GETSIGINFO)");
  for (const auto& concern : concerns) {
    if (concern->trap(pid, info)) return true;
  }
  return false;
}

}  // namespace

// The child's own set-up calls before exec are none of the program's, so they are let be.
void trace(pid_t pid, const Options& options, Outcome& outcome) {
  int status;
  wait_for(pid, &status);
  if (!WIFSTOPPED(status)) {
    outcome.status = status;
    return;  // it failed before the stop, and says why through the report pipe
  }
  const long settings =
      PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, settings) != 0) {
    const int error = errno;
    kill(pid, SIGKILL);
    wait_for(pid, &status);
    errno = error;
    fail("ptrace(PTRACE_SETOPTIONS) on the child");
  }
  const Concerns concerns = concerns_of(options, outcome);
  bool at_calls = false;
  for (const auto& concern : concerns) at_calls = at_calls || concern->stops_at_calls();
  bool exec_done = false;
  int resume_with = 0;
  for (;;) {
    bool stepping = false;
    for (const auto& concern : concerns) stepping = stepping || concern->stepping();
    const auto resume = stepping ? PTRACE_SINGLESTEP : at_calls ? PTRACE_SYSCALL : PTRACE_CONT;
    if (ptrace(resume, pid, nullptr, resume_with) != 0 && errno != ESRCH) {
      fail(resume == PTRACE_SINGLESTEP ? "ptrace(PTRACE_SINGLESTEP)"
           : resume == PTRACE_SYSCALL  ? "ptrace(PTRACE_SYSCALL)"
                                       : "ptrace(PTRACE_CONT)");
    }
    resume_with = 0;
    for (const auto& concern : concerns) concern->resumed(pid);
    wait_for(pid, &status);
    switch (stop_of(status)) {
      case Stop::ended:
        outcome.status = status;
        return;
      case Stop::exec: {
        exec_done = true;
        if (concerns.empty()) break;
        const Stack stack = read_stack(pid);
        for (const auto& concern : concerns) concern->exec(pid, stack);
        break;
      }
      case Stop::exit:
        note_group_and_session(pid, outcome);
        note_memory(pid, outcome);
        break;
      case Stop::call:
        if (exec_done) at_call(pid, concerns);
        break;
      case Stop::trap:
        if (!exec_done || !taken(pid, concerns)) resume_with = SIGTRAP;
        break;
      case Stop::signal:
        resume_with = WSTOPSIG(status);  // a signal meant for the child, passed on
        break;
      case Stop::other:
        break;
    }
  }
}
#endif

}  // namespace child::detail
