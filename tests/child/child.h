// The child (tests/child/): what a run is asked and what came of it, the child's set-up between
// fork and exec, descriptors, and the suite's own C library.
//
// Runs an executable as a child process with exactly the descriptors, arguments, environment,
// signal dispositions and limits a test asks for, optionally with faults that the kernel (seccomp)
// or this process (as the child's tracer) makes in its system calls, and never waits on it
// without a bound.
#pragma once

#include <sys/syscall.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program/elf.h"

namespace child {

// A descriptor that is closed however its holder ends, a failed assertion's early return included,
// so that no test leaves an end of a pipe open that a later one would wait on. Only moved, never
// copied, for two owners would close it twice, the second time perhaps someone else's.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

// Stands for a standard descriptor the child is started without.
constexpr int kAbsent = -1;

// A system call that the kernel fails with error, in the child only, whenever its first argument
// is fd. A seccomp filter cannot count and never lets the call happen, so it suits faults that
// leave nothing changed, such as EIO from every write on a network file system.
struct FilteredFault {
  long syscall;
  int fd;
  int error;
};

// A fault made by this process as the child's tracer, for what a filter cannot do: the first
// `times` calls of any of `syscalls` on fd return -error. With `runs`, the call really happens and
// only its result is replaced, as a close that fails on NFS has released the descriptor all the
// same; without it, the call is stopped before the kernel runs it, so a failed write wrote nothing.
struct TracedFault {
  std::vector<long> syscalls;
  int fd;
  int error;
  bool runs;
  int times = 1;
  // With error 0: the call is let write only this many bytes of what it was given, and returns
  // that count, as a pipe or socket with little room gives a short write.
  unsigned long long short_to = 0;
};

// A resource limit set in the child before exec, soft and hard.
struct Limit {
  int resource;  // RLIMIT_*
  unsigned long long soft;
  unsigned long long hard;
};

// Sends signal to the child once it sleeps inside the first of syscalls on fd that it makes after
// exec, as a caller's kill reaches a program blocked in a write; traces the child.
struct SignalInCall {
  int signal;
  std::vector<long> syscalls;
  int fd;
};

// What the tracer changes in the new program's start at its exec, before its first instruction:
// the values the kernel hands every program in its auxiliary vector, and its random bytes.
struct Start {
  // Drops the vDSO's address, so that every clock read is a system call the tracer sees.
  bool hide_vdso = false;
  // AT_SECURE set, as for a set-user-ID program, without needing one.
  bool secure = false;
  // AT_RANDOM's 16 bytes, and what every getrandom returns, all this byte; the kernel's if unset.
  std::optional<unsigned char> random_byte;

  // Whether any of it asks the tracer to change the start: the one place that says so.
  bool changed() const { return hide_vdso || secure || random_byte; }
};

// The processor's watch on what the program was handed: from its exec on, the slot of argv[1];
// from the first of the program's own code on (its first initialiser to run, or main where it has
// none), the places its C library's start-up reads before: the slots of argv[0], envp[0] and the
// auxiliary vector's first entry, and the first bytes of argv[0]'s string, of its last component
// (where a C library's short name for the program points) and of the first environment string.
// Every argument loop, getenv, getauxval and look at the program's name reads one of them first.
// The processor has three registers for them, so each run watches one turn of them: the slots, or
// the strings, where they are. A touch of one is noted in the outcome with the address of the
// instruction that made it. Its addresses are the program's as linked: the tracer adds the load
// base, AT_ENTRY less entry.
struct Watch {
  std::uint64_t entry = 0;            // e_entry
  std::optional<std::uint64_t> main;  // none in a stripped program: it is then found as it starts
  std::uint64_t code_begin = 0;       // the program's executable segments, from here
  std::uint64_t code_end = 0;         // to before here
  // Its initialisers, as elf::Program has them: the init function, and the arrays of pointers,
  // whose first entries are read once the program is loaded and relocated, at its entry point.
  std::uint64_t init = 0;
  std::uint64_t preinit_array = 0;
  std::uint64_t init_array = 0;
  unsigned turn = 0;  // even: the slots first; odd: the strings first
};

// The processor's watch on what a program was handed, which every traced run is held to, from
// its first initialiser or its main, as its ELF headers tell. A dynamic program's preinit array
// its loader runs before the libraries' initialisers, and glibc's sets the program's name from
// argv[0] there: so a dynamic program is watched from its init function and init array, which
// its C library runs after them.
inline Watch watch_of(const elf::Program& program, unsigned turn = 0) {
  const bool dynamic = program.linkage == elf::Linkage::dynamic;
  return {program.entry,      program.main, program.code_begin,
          program.code_end,   program.init, dynamic ? 0 : program.preinit_array,
          program.init_array, turn};
}

struct Options {
  std::vector<std::string> argv;  // argv[0] included; empty starts the program with no argv at all
  std::vector<std::string> env;   // the child's whole environment
  std::array<int, 3> fds{kAbsent, kAbsent, kAbsent};  // descriptors of ours to become 0, 1 and 2
  std::string cwd;                                    // the child's working directory, if not ours
  std::vector<int> ignored_signals;   // set to SIG_IGN; every other signal starts at its default
  std::vector<Limit> limits;          // set before exec
  std::vector<FilteredFault> faults;  // installed as a seccomp filter before exec
  std::vector<TracedFault> traced_faults;      // made by tracing the child from exec on
  std::optional<SignalInCall> signal_in_call;  // sent by tracing the child
  bool record_calls = false;  // traces the child to list every system call it makes after exec
  Start start;                // traces the child to change its start
  // Traces the child to read its peak memory as it ends; a tracer only stops it at exec and exit.
  bool measure_memory = false;
  // rdtsc and rdtscp fault with SIGSEGV from exec on (PR_TSC_SIGSEGV, which exec keeps).
  bool tsc_faults = false;
  std::optional<Watch> watch;  // traces the child, with the processor's debug registers
  std::chrono::milliseconds time_limit{10000};  // killed if still running then
};

// Whether a call is one of the two that grade writes with.
inline bool is_write(long nr) { return nr == SYS_write || nr == SYS_writev; }

// One system call as the tracer saw it enter, and, unless the process ended inside it, return.
struct Call {
  long nr = -1;
  std::array<unsigned long long, 6> args{};
  std::string path;     // the path it names, read from the child, for a call that takes one
  std::string written;  // for write and writev, the bytes it was given, read from the child
  bool returned = false;
  long long result = 0;  // -errno on failure, as the kernel returns it
};

struct Outcome {
  bool finished = false;  // false when it was still running at the limit and had to be killed
  int status = 0;         // as waitpid reports it
  // With record_calls: every system call the program made after exec, in order.
  std::vector<Call> calls;
  // The process group and session it ended in, read as it ended; -1 where that could not be.
  long group = -1;
  long session = -1;
  // With measure_memory (or any tracing), the program's peak resident memory in KiB, VmHWM as it
  // ended; else -1. wait4's ru_maxrss cannot stand in: the kernel counts in it the peak of the
  // forked copy of this process that exec replaced, however large this process has grown.
  long peak_rss_kib = -1;
  // Of what was resident as it ended, the memory of its own (stack, heap, written data), not
  // pages of its files, which a shared C library has in varying number; -1 likewise.
  long anonymous_rss_kib = -1;
  // With watch: what it saw.
  struct Watched {
    std::string main;      // how main was found, and where it was
    std::string from;      // where the places were first watched, and which
    bool at_main = false;  // main was reached, the places watched from there on if not before
    std::vector<std::string> touched;  // a place the program touched, and where, one a line
  } watched;
};

// Every descriptor the caller holds must be close-on-exec: the child is given only those in fds.
// Throws std::system_error or std::runtime_error when the child could not be set up, traced or
// given its faults as asked, naming the step, so that a missing facility (seccomp, ptrace, say)
// fails a test rather than passing it.
Outcome run(const std::string& path, const Options& options);

// "exited with status N", "killed by signal N (NAME)" or "still running at the time limit", so
// that a failed expectation says what happened.
std::string describe(const Outcome& outcome);

// "openat(-100, \"/tmp/x\", 0x241, 0x1b6) = 3", say: the call by name with its first arguments,
// a path in place of the pointer to it.
std::string describe(const Call& call);

// What fd yields until end of file or an error (a pseudo-terminal's master reports EIO once its
// other side is closed), and at most until the limit.
std::string drain(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// What one read of fd yields, waiting at most until the limit: a packet-mode pipe gives one write
// to each read. Empty at end of file, on an error or at the limit.
std::string drain_once(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

std::pair<Fd, Fd> make_pipe(int flags = 0);  // read end, write end; always close-on-exec
Fd open_file(const std::string& path, int flags, int mode = 0600);  // always close-on-exec

}  // namespace child
