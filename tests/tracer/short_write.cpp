// A traced fault that lets a write write only its first bytes and return their count, as a pipe
// or socket with little room gives a short write.
#include <sys/syscall.h>
#include <sys/uio.h>

#include <algorithm>

#include "program/platform.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

// Lets a write or writev the tracee is entering write only its first `count` bytes: a writev
// becomes a write of its first part that holds any.
void shorten_write(pid_t pid, long nr, unsigned long long count) {
  user_regs_struct regs = registers(pid);
  if (nr == SYS_writev) {
    iovec part{};
    for (unsigned long long i = 0; i < regs.rdx && part.iov_len == 0; ++i) {
      iovec local{&part, sizeof part};
      iovec remote{reinterpret_cast<void*>(regs.rsi + i * sizeof part), sizeof part};
      if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != sizeof part) fail("reading an iovec");
    }
    regs.orig_rax = SYS_write;
    regs.rsi = reinterpret_cast<unsigned long long>(part.iov_base);
    regs.rdx = part.iov_len;
  }
  regs.rdx = std::min<unsigned long long>(regs.rdx, count);
  set_registers(pid, regs);
}

class ShortWrites : public Concern {
 public:
  explicit ShortWrites(std::vector<TracedFault> faults) : faults_(std::move(faults)) {}

  bool stops_at_calls() const override { return true; }

  void entry(pid_t pid, long nr, const unsigned long long* args) override {
    for (TracedFault& fault : faults_) {
      if (fault.times == 0 || !meant_for(fault.syscalls, fault.fd, nr, args)) continue;
      --fault.times;
      shorten_write(pid, nr, fault.short_to);
      return;
    }
  }

 private:
  std::vector<TracedFault> faults_;  // each with the times it has left
};

}  // namespace

std::unique_ptr<Concern> short_writes(const std::vector<TracedFault>& faults) {
  std::vector<TracedFault> shortened;
  for (const TracedFault& fault : faults) {
    if (fault.error == 0) shortened.push_back(fault);
  }
  if (shortened.empty()) return nullptr;
  return std::make_unique<ShortWrites>(std::move(shortened));
}

}  // namespace child::detail
#endif
