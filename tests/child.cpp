#include "child.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "libc.h"
#include "platform.h"
#include "syscall_names.h"

// Syscall numbers, the seccomp filter's architecture check and the registers the tracer rewrites
// are all x86-64's; built for another machine, every run with faults fails and says why.
#define CHILD_FAULTS_SUPPORTED GRADE_TESTS_X86_64

namespace child {

namespace {

const char kNotX86_64[] =
    "fault injection is made for x86-64: the system call numbers and registers it changes are "
    "x86-64's";

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The steps of setting up a child, as it reports the one that failed.
enum Step : int {
  kPlaceDescriptors,
  kSignals,
  kLimits,
  kDirectory,
  kTsc,
  kTrace,
  kNoNewPrivileges,
  kFilter,
  kExec
};
const char* const kStepNames[] = {
    "placing the standard descriptors",
    "setting the signal dispositions",
    "setrlimit",
    "chdir to the working directory asked for",
    "prctl(PR_SET_TSC, PR_TSC_SIGSEGV) (the processor must let the kernel trap rdtsc)",
    "ptrace(PTRACE_TRACEME) (the kernel or a sandbox must allow tracing the child)",
    "prctl(PR_SET_NO_NEW_PRIVS)",
    "installing the seccomp fault filter (the kernel must allow seccomp filters)",
    "exec",
};

// Reports the failed step and errno to the parent through the close-on-exec pipe, and ends.
[[noreturn]] void child_failed(int report, Step step) {
  const int message[2] = {step, errno};
  [[maybe_unused]] const ssize_t n = write(report, message, sizeof message);
  _exit(126);
}

// A classic BPF program for seccomp: each fault fails its system call when the first argument is
// the fault's descriptor; every other call is allowed. A call made for another architecture (a
// 32-bit program, say) kills the child, as its numbers mean other calls: the faults would be
// missed and the run would pass for the wrong reason.
std::vector<sock_filter> fault_filter(const std::vector<Fault>& faults) {
  const auto load = [](std::uint32_t offset) -> sock_filter {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
  };
  std::vector<sock_filter> program{
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  for (const Fault& fault : faults) {
    // The descriptor is an int, so the low half of the 64-bit argument is all the kernel uses.
    const std::vector<sock_filter> match{
        load(offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.syscall), 0, 3),
        load(offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)),
    };
    program.insert(program.end(), match.begin(), match.end());
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

// Whether the tracer stops the child at every system call, not only at its exec and its end.
bool stops_at_calls(const Options& options) {
  return options.record_calls || !options.traced_faults.empty() || options.signal_in_call ||
         options.start.random_byte;
}

bool traced(const Options& options) {
  return stops_at_calls(options) || options.start.hide_vdso || options.start.secure ||
         options.measure_memory;
}

// Between fork and exec only async-signal-safe calls are made; everything else was prepared before.
[[noreturn]] void become_child(const char* path, char* const argv[], char* const envp[],
                               const Options& options, const sock_fprog* filter, int report) {
  // Lift every source above 2 first, so that placing one on its number cannot clobber another.
  int lifted[3];
  for (std::size_t i = 0; i < 3; ++i) {
    lifted[i] = options.fds[i] == kAbsent ? -1 : fcntl(options.fds[i], F_DUPFD, 3);
    if (options.fds[i] != kAbsent && lifted[i] < 0) child_failed(report, kPlaceDescriptors);
  }
  for (int i = 0; i < 3; ++i) {
    if (lifted[i] < 0) {
      close(i);
    } else if (dup2(lifted[i], i) < 0) {
      child_failed(report, kPlaceDescriptors);
    }
  }
  // A stray inherited descriptor would hide the faults under test (a pipe's reader held open
  // here keeps a write from failing), so nothing but 0, 1 and 2 goes across; the report pipe is
  // close-on-exec.
  const auto close_from_to = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0U) != 0) {
      for (unsigned fd = first; fd <= last && fd < 4096; ++fd) close(static_cast<int>(fd));
    }
  };
  close_from_to(3, static_cast<unsigned>(report) - 1);
  close_from_to(static_cast<unsigned>(report) + 1, ~0U);

  // Whatever the test runner was started with (a shell's background job ignores SIGINT, say),
  // every signal starts at its default, and only the test says which are ignored. The C library
  // keeps a few real-time signals of its own, which refuse to be set; nothing else may.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    const bool settable = sig != SIGKILL && sig != SIGSTOP && (sig < 32 || sig >= SIGRTMIN);
    if (sigaction(sig, &action, nullptr) != 0 && settable) child_failed(report, kSignals);
  }
  action.sa_handler = SIG_IGN;
  for (const int sig : options.ignored_signals) {
    if (sigaction(sig, &action, nullptr) != 0) child_failed(report, kSignals);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  for (const Limit& limit : options.limits) {
    const rlimit value{limit.soft, limit.hard};
    if (libc::set_limit(limit.resource, value) != 0) {
      child_failed(report, kLimits);
    }
  }
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_failed(report, kDirectory);
  // Linux keeps this across exec: seen on 6.18, where PR_GET_TSC after exec still says
  // PR_TSC_SIGSEGV and rdtsc then ends the program by SIGSEGV. glibc's dynamic loader reads the
  // counter in its own start-up, so a dynamic program given this dies before its main.
  if (options.tsc_faults && prctl(PR_SET_TSC, PR_TSC_SIGSEGV, 0, 0, 0) != 0) {
    child_failed(report, kTsc);
  }

  // Stopped until the parent has set its tracing options, which then apply from exec on.
  if (traced(options)) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) child_failed(report, kTrace);
    raise(SIGSTOP);
  }

  // Last, so that nothing above runs under the filter.
  if (filter != nullptr) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) child_failed(report, kNoNewPrivileges);
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter) != 0) child_failed(report, kFilter);
  }

  execve(path, argv, envp);
  child_failed(report, kExec);
}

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

pid_t wait_for(pid_t pid, int* status) {
  pid_t done;
  while ((done = waitpid(pid, status, __WALL)) < 0 && errno == EINTR) {
  }
  if (done < 0) fail("waitpid");
  return done;
}

// The process group and session of a tracee stopped at its exit, or of a child that has ended
// but is not yet reaped: both still hold its number.
void note_group_and_session(pid_t pid, Outcome& outcome) {
  outcome.group = getpgid(pid);
  outcome.session = getsid(pid);
}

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

#if CHILD_FAULTS_SUPPORTED
// A NUL-terminated string in the stopped tracee's memory.
std::string read_string(pid_t pid, unsigned long long address) {
  std::string text;
  char chunk[256];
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

// The bytes a write or writev on entry was given, from the stopped tracee's memory.
std::string read_written(pid_t pid, long nr, const unsigned long long* args) {
  std::vector<iovec> remote;
  if (nr == SYS_write) remote.push_back({reinterpret_cast<void*>(args[1]), args[2]});
  if (nr == SYS_writev) {
    remote.resize(std::min<unsigned long long>(args[2], 64));
    iovec local{remote.data(), remote.size() * sizeof(iovec)};
    iovec vector{reinterpret_cast<void*>(args[1]), local.iov_len};
    if (process_vm_readv(pid, &local, 1, &vector, 1, 0) != static_cast<ssize_t>(local.iov_len)) {
      return "<unreadable>";
    }
  }
  std::string text;
  for (const iovec& part : remote) {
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

// Lets a write or writev the tracee is entering write only its first `count` bytes: a writev
// becomes a write of its first part that holds any.
void shorten_write(pid_t pid, long nr, std::size_t count) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_GETREGS)");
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
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_SETREGS)");
}

void set_result(pid_t pid, long long result) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_GETREGS)");
  regs.rax = static_cast<unsigned long long>(result);
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_SETREGS)");
}

// Stops the call the tracee is entering from running: the kernel skips a call numbered -1.
void skip_call(pid_t pid) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_GETREGS)");
  regs.orig_rax = static_cast<unsigned long long>(-1LL);
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_SETREGS)");
}

// Which argument of a call is a path, or -1: the calls that open, make, remove, rename, look at
// or run a file by its name.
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
    case SYS_symlink:
      return 1;
    case SYS_symlinkat:
      return 2;
    default:
      return -1;
  }
}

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

// Waits, never past the deadline, until the tracee sleeps inside the call it was let into, and
// then sends it the signal. A tracee that ends or stops first is left to the wait that follows.
void signal_when_asleep(pid_t pid, int sig, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    const char state = process_state(pid);
    if (state == 'S' || state == 'D') {
      kill(pid, sig);
      return;
    }
    if (state != 'R') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

unsigned long long peek(pid_t pid, unsigned long long address) {
  errno = 0;
  const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
  if (errno != 0) fail("ptrace(PTRACE_PEEKDATA) on the new program's stack");
  return static_cast<unsigned long long>(word);
}

void poke(pid_t pid, unsigned long long address, unsigned long long word) {
  if (ptrace(PTRACE_POKEDATA, pid, address, word) != 0) {
    fail("ptrace(PTRACE_POKEDATA) on the new program's stack");
  }
}

// Fills `size` bytes of the tracee's memory at address with one byte.
void fill(pid_t pid, unsigned long long address, std::size_t size, unsigned char byte) {
  const std::vector<unsigned char> pattern(size, byte);
  iovec local{const_cast<unsigned char*>(pattern.data()), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  if (process_vm_writev(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) {
    fail("process_vm_writev of the random bytes");
  }
}

// At the exec stop the new program's stack holds, from its stack pointer up, argc, argv's
// pointers, envp's, each list ended by a null pointer, and then the auxiliary vector's pairs up
// to AT_NULL; the program has not yet read any of it.
void change_start(pid_t pid, const Start& start) {
  if (!start.hide_vdso && !start.secure && !start.random_byte) return;
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("ptrace(PTRACE_GETREGS)");
  unsigned long long at = regs.rsp;
  at += 8 * (peek(pid, at) + 2);
  while (peek(pid, at) != 0) at += 8;
  bool secure_found = false;
  bool random_found = false;
  for (at += 8;; at += 16) {
    const unsigned long long type = peek(pid, at);
    if (type == AT_NULL) break;
    if (type == AT_SYSINFO_EHDR && start.hide_vdso) poke(pid, at, AT_IGNORE);
    if (type == AT_SECURE && start.secure) {
      poke(pid, at + 8, 1);
      secure_found = true;
    }
    if (type == AT_RANDOM && start.random_byte) {
      fill(pid, peek(pid, at + 8), 16, *start.random_byte);
      random_found = true;
    }
  }
  // The kernel gives every program both, so a vector without them was misread.
  if ((start.secure && !secure_found) || (start.random_byte && !random_found)) {
    errno = EINVAL;
    fail("finding AT_SECURE and AT_RANDOM in the new program's auxiliary vector");
  }
}

// From /proc/PID/status: VmHWM, the process's peak resident memory since its exec, and RssAnon,
// the part of what is resident now that is its own rather than a file's pages, in KiB.
void note_memory(pid_t pid, Outcome& outcome) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) outcome.peak_rss_kib = std::stol(line.substr(6));
    if (line.rfind("RssAnon:", 0) == 0) outcome.anonymous_rss_kib = std::stol(line.substr(8));
  }
}

// Follows the child from its stop before exec to its end, making its traced faults and noting
// the calls it makes. Its own set-up calls before exec are none of the program's, so they are let
// be.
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
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  const auto resume = stops_at_calls(options) ? PTRACE_SYSCALL : PTRACE_CONT;
  unsigned long long random_buffer = 0;  // of the getrandom under way
  std::vector<int> left;
  for (const TracedFault& fault : options.traced_faults) left.push_back(fault.times);
  bool exec_done = false;
  bool signal_sent = false;
  bool signal_now = false;               // once the call it waits for has been let in
  const TracedFault* pending = nullptr;  // the fault whose call is under way
  int resume_with = 0;
  for (;;) {
    if (ptrace(resume, pid, nullptr, resume_with) != 0 && errno != ESRCH) {
      fail(resume == PTRACE_SYSCALL ? "ptrace(PTRACE_SYSCALL)" : "ptrace(PTRACE_CONT)");
    }
    resume_with = 0;
    if (signal_now) {
      signal_now = false;
      signal_when_asleep(pid, options.signal_in_call->signal, deadline);
    }
    wait_for(pid, &status);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      outcome.status = status;
      return;
    }
    if (!WIFSTOPPED(status)) continue;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      exec_done = true;
      pending = nullptr;
      change_start(pid, options.start);
      continue;
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      note_group_and_session(pid, outcome);
      note_memory(pid, outcome);
      continue;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      resume_with = WSTOPSIG(status);  // a signal meant for the child, passed on
      continue;
    }
    if (!exec_done) continue;
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      fail("ptrace(PTRACE_GET_SYSCALL_INFO)");
    }
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (options.record_calls && !outcome.calls.empty() && !outcome.calls.back().returned) {
        outcome.calls.back().returned = true;
        outcome.calls.back().result = info.exit.rval;
      }
      if (random_buffer != 0 && info.exit.rval > 0) {
        fill(pid, random_buffer, static_cast<std::size_t>(info.exit.rval),
             *options.start.random_byte);
      }
      random_buffer = 0;
      if (pending != nullptr && pending->error != 0) {
        set_result(pid, -static_cast<long long>(pending->error));
        if (options.record_calls) outcome.calls.back().result = -pending->error;
      }
      pending = nullptr;
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (info.arch != AUDIT_ARCH_X86_64) {
      kill(pid, SIGKILL);
      wait_for(pid, &status);
      throw std::runtime_error(std::string(kNotX86_64) +
                               "; the child made a call of another "
                               "architecture");
    }
    const long nr = static_cast<long>(info.entry.nr);
    const auto* args = info.entry.args;
    if (nr == SYS_getrandom && options.start.random_byte) random_buffer = args[0];
    if (options.record_calls) {
      Call call;
      call.nr = nr;
      for (std::size_t i = 0; i < call.args.size(); ++i) call.args[i] = args[i];
      const int path = path_argument(nr);
      if (path >= 0) call.path = read_string(pid, args[path]);
      if (nr == SYS_write || nr == SYS_writev)
        call.written = read_written(pid, nr, call.args.data());
      outcome.calls.push_back(std::move(call));
    }
    const auto listed = [nr](const std::vector<long>& calls) {
      for (const long call : calls) {
        if (call == nr) return true;
      }
      return false;
    };
    if (options.signal_in_call && !signal_sent &&
        static_cast<int>(args[0]) == options.signal_in_call->fd &&
        listed(options.signal_in_call->syscalls)) {
      signal_sent = true;
      signal_now = true;
    }
    for (std::size_t i = 0; i < options.traced_faults.size(); ++i) {
      const TracedFault& fault = options.traced_faults[i];
      if (left[i] == 0 || static_cast<int>(args[0]) != fault.fd || !listed(fault.syscalls)) {
        continue;
      }
      --left[i];
      pending = &fault;
      if (fault.error == 0) shorten_write(pid, nr, fault.short_to);
      if (!fault.runs) skip_call(pid);
      break;
    }
  }
}
#else
int path_argument(long) { return -1; }
#endif

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Outcome run(const std::string& path, const Options& options) {
#if !CHILD_FAULTS_SUPPORTED
  if (!options.faults.empty() || traced(options)) throw std::runtime_error(kNotX86_64);
#endif
  std::vector<char*> argv = pointers(options.argv);
  std::vector<char*> envp = pointers(options.env);
  std::vector<sock_filter> filter = fault_filter(options.faults);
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
    become_child(path.c_str(), argv.data(), envp.data(), options,
                 options.faults.empty() ? nullptr : &program, report_w.get());
  }
  report_w.reset();

  Outcome outcome;
  {
    Watchdog watchdog(pid, options.time_limit);
#if CHILD_FAULTS_SUPPORTED
    if (traced(options)) {
      try {
        trace(pid, options, outcome);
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
  }

  // The child has ended, so its end of the pipe is closed: a message, if a step failed.
  const std::string message = drain(report_r.get(), std::chrono::milliseconds(1000));
  int failure[2];
  if (message.size() == sizeof failure) {
    std::memcpy(failure, message.data(), sizeof failure);
    throw std::system_error(
        failure[1], std::generic_category(),
        std::string("child set-up: ") + kStepNames[failure[0]] + " for " + path);
  }
  if (!options.faults.empty() && WIFSIGNALED(outcome.status) &&
      WTERMSIG(outcome.status) == SIGSYS) {
    throw std::runtime_error(std::string(kNotX86_64) + ", and the seccomp filter killed " + path +
                             " for a call of another architecture");
  }
  return outcome;
}

std::string describe(const Outcome& outcome) {
  if (!outcome.finished) return "still running at the time limit";
  if (WIFEXITED(outcome.status))
    return "exited with status " + std::to_string(WEXITSTATUS(outcome.status));
  if (WIFSIGNALED(outcome.status)) {
    const int sig = WTERMSIG(outcome.status);
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return "ended with wait status " + std::to_string(outcome.status);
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

std::string drain(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string data;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return data;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return data;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string drain_once(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return "";
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

std::pair<Fd, Fd> make_pipe(int flags) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | flags) != 0) {
    fail(flags & O_DIRECT ? "pipe2(O_DIRECT)" : "pipe2");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

Fd open_file(const std::string& path, int flags, int mode) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) fail("open " + path);
  return Fd(fd);
}

}  // namespace child
