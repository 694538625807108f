// The processor's watch on what the program was handed. DR0 watches the slot of argv[1] from the
// exec stop on: no C library's start-up reads it. The slots of argv[0], envp[0] and the auxiliary
// vector's first entry every start-up reads, so DR1 to DR3 watch them only from main on, armed by
// a breakpoint there. Each watches 8 bytes for a read or a write; the processor traps just after
// the instruction that made the access, and DR6 says which one fired.
#include <signal.h>
#include <stddef.h>
#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/user.h>

#include <array>
#include <cstdio>
#include <string>

#include "breakpoint.h"
#include "platform.h"
#include "tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

constexpr std::size_t kSlots = 4;

// DR7's bits for debug register i: enabled for this thread, trapping on a read or a write, of 8
// bytes.
unsigned long long enable_bits(std::size_t i) {
  return (1ULL << (2 * i)) | (3ULL << (16 + 4 * i)) | (2ULL << (18 + 4 * i));
}

void set_debug_register(pid_t pid, std::size_t i, unsigned long long value) {
  const std::size_t offset = offsetof(struct user, u_debugreg) + i * sizeof(long);
  if (ptrace(PTRACE_POKEUSER, pid, offset, value) != 0) {
    fail("ptrace(PTRACE_POKEUSER) of debug register DR" + std::to_string(i) +
         " (the processor, or the virtual machine it is, must let a tracer set its debug "
         "registers)");
  }
}

unsigned long long debug_register(pid_t pid, std::size_t i) {
  const std::size_t offset = offsetof(struct user, u_debugreg) + i * sizeof(long);
  errno = 0;
  const long value = ptrace(PTRACE_PEEKUSER, pid, offset, nullptr);
  if (errno != 0) fail("ptrace(PTRACE_PEEKUSER) of debug register DR" + std::to_string(i));
  return static_cast<unsigned long long>(value);
}

class Watcher : public Concern {
 public:
  Watcher(const Watch& watch, Outcome& outcome) : watch_(watch), watched_(outcome.watched) {}

  bool stepping() const override { return finder_.has_value(); }

  void exec(pid_t pid, const Stack& stack) override {
    base_ = aux_value(stack, AT_ENTRY) - watch_.entry;
    // The kernel gives a program started with no arguments an empty argv[0] of its own, so argc
    // is at least 1 and argv[1]'s slot, its null pointer then, is always there.
    watch_slot(pid, 0, stack.argv + 8, "argv[1]");
    set_debug_register(pid, 7, dr7_);
    later_ = {stack.argv, stack.envp, stack.auxv};
    if (watch_.main) {
      watched_.main = "main at " + hex(base_ + *watch_.main) + ", from the symbol table";
      breakpoint_.plant(pid, base_ + *watch_.main);
    } else {
      breakpoint_.plant(pid, base_ + watch_.entry);
    }
  }

  bool trap(pid_t pid, const siginfo_t& info) override {
    if (finder_) {
      const std::optional<unsigned long long> main = finder_->step(pid);
      if (main) {
        finder_.reset();
        watched_.main = "main at " + hex(*main) +
                        ", as the C library's start-up is handed it in rdi (no symbol for it)";
        breakpoint_.plant(pid, *main);
      }
      return true;
    }
    if (breakpoint_.reached(pid, info)) {
      if (!watch_.main && watched_.main.empty()) {
        finder_.emplace(base_ + watch_.code_begin, base_ + watch_.code_end, base_ + watch_.entry);
      } else {
        watched_.at_main = true;
        watch_slot(pid, 1, later_[0], "argv[0]");
        watch_slot(pid, 2, later_[1], "envp[0]");
        watch_slot(pid, 3, later_[2], "auxv[0]");
        set_debug_register(pid, 7, dr7_);
      }
      return true;
    }
    if (info.si_code != TRAP_HWBKPT) return false;
    const unsigned long long status = debug_register(pid, 6);
    bool ours = false;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if ((status & (1ULL << i)) == 0 || (dr7_ & enable_bits(i)) == 0) continue;
      ours = true;
      touched(pid, i);
    }
    set_debug_register(pid, 6, 0);
    return ours;
  }

 private:
  // Set in DR7 by the caller, once for all the slots it watches.
  void watch_slot(pid_t pid, std::size_t i, unsigned long long slot, const char* name) {
    slots_[i] = slot;
    names_[i] = name;
    set_debug_register(pid, i, slot);
    dr7_ |= enable_bits(i);
  }

  // Noted once, and the slot's watch then taken off, so that a loop over the arguments costs
  // one trap and the program runs on to its end as it would.
  void touched(pid_t pid, std::size_t i) {
    const unsigned long long rip = registers(pid).rip;
    std::string where = "the instruction before " + hex(rip);
    if (rip >= base_ + watch_.code_begin && rip < base_ + watch_.code_end) {
      where += " (" + hex(rip - base_) + " in the program as linked)";
    } else {
      where += " (outside the program's own code: a shared library's)";
    }
    watched_.touched.push_back(std::string(names_[i]) + ", the slot at " + hex(slots_[i]) +
                               ", read or written by " + where);
    dr7_ &= ~enable_bits(i);
    set_debug_register(pid, 7, dr7_);
  }

  Watch watch_;
  Outcome::Watched& watched_;
  unsigned long long base_ = 0;
  std::array<unsigned long long, 3> later_{};  // argv[0]'s, envp[0]'s and auxv[0]'s slots
  std::array<unsigned long long, kSlots> slots_{};
  std::array<const char*, kSlots> names_{};
  unsigned long long dr7_ = 0;
  Breakpoint breakpoint_;
  std::optional<MainFinder> finder_;
};

}  // namespace

std::unique_ptr<Concern> watch(const Watch& watch, Outcome& outcome) {
  return std::make_unique<Watcher>(watch, outcome);
}

}  // namespace child::detail
#endif
