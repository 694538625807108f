// A traced fault that fails its call: stopped before the kernel runs it, so that a failed write
// wrote nothing, or let run with only its result replaced, as a close that fails on NFS has
// released the descriptor all the same.
#include <sys/ptrace.h>

#include "program/platform.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

class TracedErrors : public Concern {
 public:
  explicit TracedErrors(std::vector<TracedFault> faults) : faults_(std::move(faults)) {}

  bool stops_at_calls() const override { return true; }

  void entry(pid_t pid, long nr, const unsigned long long* args) override {
    pending_ = nullptr;
    for (TracedFault& fault : faults_) {
      if (fault.times == 0 || !meant_for(fault.syscalls, fault.fd, nr, args)) continue;
      --fault.times;
      pending_ = &fault;
      if (!fault.runs) {
        // The kernel skips a call numbered -1.
        user_regs_struct regs = registers(pid);
        regs.orig_rax = static_cast<unsigned long long>(-1LL);
        set_registers(pid, regs);
      }
      return;
    }
  }

  void exit(pid_t pid, long long& result) override {
    if (pending_ == nullptr) return;
    result = -static_cast<long long>(pending_->error);
    user_regs_struct regs = registers(pid);
    regs.rax = static_cast<unsigned long long>(result);
    set_registers(pid, regs);
    pending_ = nullptr;
  }

 private:
  std::vector<TracedFault> faults_;       // each with the times it has left
  const TracedFault* pending_ = nullptr;  // the fault whose call is under way
};

}  // namespace

std::unique_ptr<Concern> traced_errors(const std::vector<TracedFault>& faults) {
  std::vector<TracedFault> errors;
  for (const TracedFault& fault : faults) {
    if (fault.error != 0) errors.push_back(fault);
  }
  if (errors.empty()) return nullptr;
  return std::make_unique<TracedErrors>(std::move(errors));
}

}  // namespace child::detail
#endif
