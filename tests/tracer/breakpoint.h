// An int3 planted in the tracee's code and taken out once reached, so that the program runs on as
// it would have; and how main is found in a program whose symbol table does not name it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>

namespace child::detail {

class Breakpoint {
 public:
  void plant(pid_t pid, unsigned long long address);
  // Whether the tracee stopped at it. If so, the byte it replaced is back and the instruction
  // pointer rewound onto it, so that the instruction runs as if never stopped.
  bool reached(pid_t pid, const siginfo_t& info);
  // Puts back the byte it replaced, unreached.
  void take_out(pid_t pid);
  bool planted() const { return planted_; }
  unsigned long long address() const { return address_; }

 private:
  unsigned long long address_ = 0;
  unsigned long long word_ = 0;  // the code's word as it was
  bool planted_ = false;
};

// A C library's start-up is handed main as the first argument of its call into the library, in
// rdi: glibc's _start calls __libc_start_main(main, argc, argv, ...), static or dynamic, and
// musl's _start calls _start_c, which jumps on to musl's __libc_start_main(main, argc, argv, ...).
// Stepped one instruction at a time from the entry point, main is the value rdi holds at the
// first jump or call that leaves with rdi inside the program's own code.
class MainFinder {
 public:
  // With the program's code as loaded, and its entry point, where the tracee stands.
  MainFinder(unsigned long long code_begin, unsigned long long code_end, unsigned long long entry)
      : code_begin_(code_begin), code_end_(code_end), last_rip_(entry) {}
  // At the stop before each instruction from the entry point on: main, once it is handed on.
  std::optional<unsigned long long> step(pid_t pid);

 private:
  unsigned long long code_begin_;
  unsigned long long code_end_;
  unsigned long long last_rip_;
  int steps_ = 0;
};

}  // namespace child::detail
