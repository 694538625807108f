/* The kernel's own cost of starting a process that writes the line: no C library, no start-up
 * code, one write system call and exit. No program that writes the line can start faster.
 * GRADE_LINE, the line with its newline, is the build's. */

static long syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

enum { sys_write = 1, sys_exit = 60 };

__attribute__((noreturn, used)) void limit_main(void) {
  static const char line[] = GRADE_LINE;
  const long written = syscall3(sys_write, 1, (long)line, sizeof line - 1);
  syscall3(sys_exit, written == (long)(sizeof line - 1) ? 0 : 1, 0, 0);
  __builtin_unreachable();
}

/* The kernel enters with the stack 16-byte aligned, where a called C function expects it to be
 * off by the 8 bytes of a return address; the call puts them there. */
__asm__(
    ".text\n"
    ".globl _start\n"
    "_start:\n"
    "  xorl %ebp, %ebp\n"
    "  andq $-16, %rsp\n"
    "  call limit_main\n"
    "  hlt\n");
