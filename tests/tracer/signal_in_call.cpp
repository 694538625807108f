// A signal sent to the tracee once it sleeps inside the call it waits for, as a caller's kill
// reaches a program blocked in a write.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "program/platform.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

// The state a process reads as /proc/PID/stat's third field: 'S' while it sleeps in a call.
char process_state(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  Fd stat(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (stat.get() < 0) return '?';
  char text[512];
  const ssize_t n = read(stat.get(), text, sizeof text - 1);
  if (n <= 0) return '?';
  text[n] = '\0';
  // The command name in parentheses may hold anything, so the state follows its last ')'.
  const char* close = strrchr(text, ')');
  return close != nullptr && close[1] == ' ' ? close[2] : '?';
}

class SignalInCallSender : public Concern {
 public:
  SignalInCallSender(const SignalInCall& signal, std::chrono::milliseconds limit)
      : signal_(signal), deadline_(std::chrono::steady_clock::now() + limit) {}

  bool stops_at_calls() const override { return true; }

  void entry(pid_t /*pid*/, long nr, const unsigned long long* args) override {
    if (sent_ || !meant_for(signal_.syscalls, signal_.fd, nr, args)) return;
    sent_ = true;
    now_ = true;
  }

  // Waits, never past the deadline, until the tracee sleeps inside the call it was let into, and
  // then sends it the signal. A tracee that ends or stops first is left to the wait that follows.
  void resumed(pid_t pid) override {
    if (!now_) return;
    now_ = false;
    while (std::chrono::steady_clock::now() < deadline_) {
      const char state = process_state(pid);
      if (state == 'S' || state == 'D') {
        kill(pid, signal_.signal);
        return;
      }
      if (state != 'R') return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  SignalInCall signal_;
  std::chrono::steady_clock::time_point deadline_;
  bool sent_ = false;
  bool now_ = false;  // once the call it waits for has been let in
};

}  // namespace

std::unique_ptr<Concern> signal_in_call(const SignalInCall& signal,
                                        std::chrono::milliseconds limit) {
  return std::make_unique<SignalInCallSender>(signal, limit);
}

}  // namespace child::detail
#endif
