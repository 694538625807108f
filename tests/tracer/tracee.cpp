/*
 * Reaches into a stopped tracee for the loop and its concerns: registers and single words go
 * through ptrace, longer stretches through process_vm_readv and process_vm_writev. Nothing is kept
 * between calls, so the caller must have the child in a ptrace stop each time. The two readers of
 * memory the program itself points to put "<unreadable>" in their text where a read fails, so that
 * a bad pointer lands in the record of calls. Register, word and stack access throws through
 * fail() instead, which ends the trace.
 */
#include "tracer/tracee.h"

#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "program/platform.h"

namespace child::detail {

const char kNotX86_64[] =
    "fault injection is made for x86-64: the system call numbers and registers it changes are "
    "x86-64's";

// errno is read only here, so a caller that cleans up first must save and restore it, as trace()
// does around its kill and wait_for.
void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string hex(unsigned long long value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", value);
  return text;
}

pid_t wait_for(pid_t pid, int* status) {
  pid_t done;
  // __WALL waits for a child whatever signal it was created to send at its end.
  while ((done = waitpid(pid, status, __WALL)) < 0 && errno == EINTR) {
  }
  if (done < 0) fail("waitpid");
  return done;
}

user_regs_struct registers(pid_t pid) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_GETREGS)");
  return regs;
}

void set_registers(pid_t pid, const user_regs_struct& regs) {
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_SETREGS)");
}

unsigned long long peek(pid_t pid, unsigned long long address, const char* what) {
  // The word itself is the return value, so -1 may be plain data; only errno, cleared beforehand,
  // tells a failure from it.
  errno = 0;
  const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
  if (errno != 0) fail(std::string("ptrace(PTRACE_PEEKDATA) of ") + what);
  return static_cast<unsigned long long>(word);
}

void poke(pid_t pid, unsigned long long address, unsigned long long word, const char* what) {
  if (ptrace(PTRACE_POKEDATA, pid, address, word) != 0) {
    fail(std::string("ptrace(PTRACE_POKEDATA) of ") + what);
  }
}

std::string read_string(pid_t pid, unsigned long long address) {
  std::string text;
  char chunk[256];
  // The bound ends a string that has no NUL in reach; text cut there carries no mark.
  while (text.size() < 65536) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) {
      // A string that ends just before an unmapped page cannot be read a chunk at a time.
      errno = 0;
      const long word = ptrace(PTRACE_PEEKDATA, pid, address + text.size(), nullptr);
      if (errno != 0) return text + "<unreadable>";
      std::memcpy(chunk, &word, sizeof word);
      // A length of 8 means the word held no NUL and reading goes on after it; a shorter one is
      // where the string ends.
      const std::size_t length = strnlen(chunk, sizeof word);
      text.append(chunk, length);
      if (length < sizeof word) return text;
      continue;
    }
    const std::size_t length = strnlen(chunk, static_cast<std::size_t>(n));
    text.append(chunk, length);
    if (length < static_cast<std::size_t>(n)) return text;
  }
  return text;
}

std::string read_written(pid_t pid, long nr, const unsigned long long* args) {
  std::vector<iovec> remote;
  if (nr == SYS_write) remote.push_back({reinterpret_cast<void*>(args[1]), args[2]});
  if (nr == SYS_writev) {
    // The segment list lies in the tracee too, so it is copied first, at most 64 entries of it,
    // and then each segment it names.
    remote.resize(std::min<unsigned long long>(args[2], 64));
    iovec local{remote.data(), remote.size() * sizeof(iovec)};
    iovec vector{reinterpret_cast<void*>(args[1]), local.iov_len};
    if (process_vm_readv(pid, &local, 1, &vector, 1, 0) != static_cast<ssize_t>(local.iov_len)) {
      return "<unreadable>";
    }
  }
  std::string text;
  for (const iovec& part : remote) {
    // At most 65536 bytes of each part are kept: the local buffer bounds the copy, though the
    // remote length stays as the program gave it.
    std::string bytes(std::min<std::size_t>(part.iov_len, 65536), '\0');
    iovec local{bytes.data(), bytes.size()};
    if (!bytes.empty() &&
        process_vm_readv(pid, &local, 1, &part, 1, 0) != static_cast<ssize_t>(bytes.size())) {
      return text + "<unreadable>";
    }
    text += bytes;
  }
  return text;
}

void fill(pid_t pid, unsigned long long address, std::size_t size, unsigned char byte) {
  const std::vector<unsigned char> pattern(size, byte);
  iovec local{const_cast<unsigned char*>(pattern.data()), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  if (process_vm_writev(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) {
    fail("process_vm_writev of the random bytes");
  }
}

Stack read_stack(pid_t pid) {
  const char* const what = "the new program's stack";
  const unsigned long long rsp = registers(pid).rsp;
  // The pages from the stack pointer's on, as far as they are mapped: a partial read stops at
  // the first that is not, and only at a page's edge when each page is a part of its own.
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPages = 16;
  // Rounded down to the page's start: an rsp of 0x7ffc1238 gives 0x7ffc1000, so the first part
  // read also holds bytes below the stack pointer.
  const unsigned long long from = rsp & ~(kPage - 1);
  std::vector<char> pages(kPage * kPages);
  iovec local[kPages];
  iovec remote[kPages];
  for (std::size_t i = 0; i < kPages; ++i) {
    local[i] = {pages.data() + i * kPage, kPage};
    remote[i] = {reinterpret_cast<void*>(from + i * kPage), kPage};
  }
  const ssize_t n = process_vm_readv(pid, local, kPages, remote, kPages, 0);
  // A failed bulk read counts as zero bytes, and every word is then fetched by peek.
  const unsigned long long read = n > 0 ? static_cast<unsigned long long>(n) : 0;
  // A word from what was read, or from the tracee where it lies further on.
  const auto word = [&](unsigned long long address) {
    if (address >= from && address + 8 <= from + read) {
      unsigned long long value;
      std::memcpy(&value, pages.data() + (address - from), sizeof value);
      return value;
    }
    return peek(pid, address, what);
  };
  Stack stack;
  stack.argc = word(rsp);
  stack.argv = rsp + 8;
  // The extra one steps over argv's null pointer: with argc 2, argv is at rsp + 8 and envp at rsp
  // + 32.
  stack.envp = stack.argv + 8 * (stack.argc + 1);
  unsigned long long slot = stack.envp;
  while (word(slot) != 0) slot += 8;
  stack.auxv = slot + 8;
  for (unsigned long long at = stack.auxv;; at += 16) {
    const unsigned long long type = word(at);
    if (type == AT_NULL) break;
    stack.aux.push_back({at, type, word(at + 8)});
  }
  return stack;
}

unsigned long long aux_value(const Stack& stack, unsigned long long type) {
  for (const Stack::Aux& entry : stack.aux) {
    if (entry.type == type) return entry.value;
  }
  // No system call failed here, so errno is set by hand for fail() to report.
  errno = EINVAL;
  fail("finding entry " + std::to_string(type) + " of the new program's auxiliary vector");
}

bool meant_for(const std::vector<long>& calls, int fd, long nr, const unsigned long long* args) {
  // The kernel takes a descriptor as a 32-bit int, so the register's upper half is dropped before
  // comparing.
  return static_cast<int>(args[0]) == fd &&
         std::find(calls.begin(), calls.end(), nr) != calls.end();
}

#if GRADE_TESTS_X86_64
// The result indexes the args array of Concern::entry. A call with two paths, such as rename,
// yields its first, the old name.
int path_argument(long nr) {
  switch (nr) {
    case SYS_open:
    case SYS_creat:
    case SYS_mkdir:
    case SYS_rmdir:
    case SYS_unlink:
    case SYS_rename:
    case SYS_link:
    case SYS_readlink:
    case SYS_stat:
    case SYS_lstat:
    case SYS_access:
    case SYS_chdir:
    case SYS_truncate:
    case SYS_mknod:
    case SYS_execve:
    case SYS_chmod:
    case SYS_chown:
    case SYS_lchown:
    case SYS_utimes:
    case SYS_statfs:
      return 0;
    case SYS_openat:
    case SYS_openat2:
    case SYS_mkdirat:
    case SYS_unlinkat:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_readlinkat:
    case SYS_newfstatat:
    case SYS_faccessat:
    case SYS_faccessat2:
    case SYS_mknodat:
    case SYS_statx:
    case SYS_execveat:
    case SYS_fchmodat:
    case SYS_fchownat:
    case SYS_utimensat:
    // The first argument is the text the link will hold; the file being made is named by the
    // second, and in symlinkat by the third, after the directory descriptor.
    case SYS_symlink:
      return 1;
    case SYS_symlinkat:
      return 2;
    default:
      return -1;
  }
}
#else
int path_argument(long) { return -1; }
#endif

}  // namespace child::detail
