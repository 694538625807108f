#include "tracer/breakpoint.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "program/platform.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

void Breakpoint::plant(pid_t pid, unsigned long long address) {
  const char* const what = "the program's code, for a breakpoint";
  address_ = address;
  word_ = peek(pid, address, what);
  poke(pid, address, (word_ & ~0xffULL) | 0xcc, what);
  planted_ = true;
}

void Breakpoint::take_out(pid_t pid) {
  poke(pid, address_, word_, "the program's code, taking a breakpoint out");
  planted_ = false;
}

bool Breakpoint::reached(pid_t pid, const siginfo_t& info) {
  if (!planted_ || info.si_code != SI_KERNEL) return false;
  user_regs_struct regs = registers(pid);
  if (regs.rip != address_ + 1) return false;
  poke(pid, address_, word_, "the program's code, taking a breakpoint out");
  regs.rip = address_;
  set_registers(pid, regs);
  planted_ = false;
  return true;
}

std::optional<unsigned long long> MainFinder::step(pid_t pid) {
  // _start and _start_c are a dozen instructions each; far past that, this is some other start-up.
  constexpr int kMostSteps = 200;
  // The longest x86-64 instruction: a rip further on than this, or behind, came by a jump.
  constexpr unsigned long long kLongest = 15;
  const user_regs_struct regs = registers(pid);
  const bool jumped = (regs.rip <= last_rip_ || regs.rip > last_rip_ + kLongest);
  last_rip_ = regs.rip;
  if (jumped && regs.rdi >= code_begin_ && regs.rdi < code_end_) return regs.rdi;
  if (++steps_ > kMostSteps) {
    errno = ENOENT;
    fail("finding main in a program without a symbol for it: " + std::to_string(kMostSteps) +
         " instructions from its entry point on, none handed on an address in its code (" +
         hex(code_begin_) + " to " + hex(code_end_) + ") in rdi");
  }
  return std::nullopt;
}

}  // namespace child::detail
#endif
