#include "contract.h"

// The tables hold x86-64's calls. Elsewhere the tracer refuses to run, so every traced run fails
// saying so before the contract is asked, and the tables are empty.
#include "platform.h"
#if GRADE_TESTS_X86_64
#include <asm/prctl.h>
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "syscall_names.h"

#if GRADE_TESTS_X86_64

namespace contract {

namespace {

bool any(const child::Call&) { return true; }
int descriptor(const child::Call& call) { return static_cast<int>(call.args[0]); }
bool on_stdout(const child::Call& call) { return descriptor(call) == 1; }
bool on_stdout_or_stderr(const child::Call& call) {
  return descriptor(call) == 1 || descriptor(call) == 2;
}
bool sets_thread_pointer(const child::Call& call) { return call.args[0] == ARCH_SET_FS; }
// prlimit64(0, RLIMIT_STACK, NULL, &old): reads its own stack limit and sets nothing.
bool reads_stack_limit(const child::Call& call) {
  return call.args[0] == 0 && call.args[1] == RLIMIT_STACK && call.args[2] == 0;
}
bool own_executable(const child::Call& call) { return call.path == "/proc/self/exe"; }
// poll(fds, 3, 0): the three standard descriptors, without waiting.
bool standard_descriptors_polled(const child::Call& call) {
  return call.args[1] == 3 && call.args[2] == 0;
}
// fcntl(0, 1 or 2, F_GETFD).
bool standard_descriptor_checked(const child::Call& call) {
  return call.args[0] <= 2 && call.args[1] == F_GETFD;
}
bool null_device(const child::Call& call) { return call.path == "/dev/null"; }
bool suid_debug(const child::Call& call) { return call.path == "/etc/suid-debug"; }
bool read_only(const child::Call& call) { return call.args[2] == PROT_READ; }
bool without_waiting(const child::Call& call) { return call.args[2] == GRND_NONBLOCK; }
bool read_write(const child::Call& call) { return call.args[2] == (PROT_READ | PROT_WRITE); }
bool anonymous_memory(const child::Call& call) {
  return (call.args[3] & ~static_cast<unsigned long long>(MAP_NORESERVE)) ==
             (MAP_PRIVATE | MAP_ANONYMOUS) &&
         static_cast<int>(call.args[4]) == -1;
}

// The steps of grade's own, as each C library's stdio makes them: the line, at the flush, in one
// call; the close that reports a deferred write error; on failure the diagnostic in one call; the
// exit.
const char kLine[] = "the line to stdout at the flush, or the diagnostic to stderr";
const char kClose[] = "closing stdout, where a network file system reports a failed write-back";
const char kExit[] = "the exit, with grade's status";
const char kNullInPlace[] =
    "in secure-execution mode, /dev/null opened in place of a closed standard descriptor, so "
    "that no file the program opens next takes its number";

}  // namespace

const std::vector<Allowed>& static_musl() {
  static const std::vector<Allowed> table{
      {SYS_arch_prctl, sets_thread_pointer, "ARCH_SET_FS", Part::start_up,
       "points the thread register at the static thread block"},
      {SYS_set_tid_address, any, "any", Part::start_up_end,
       "where the kernel clears the thread's id as it ends; the last call before main"},
      {SYS_poll, standard_descriptors_polled, "the three standard descriptors, not waiting",
       Part::secure_start_up,
       "in secure-execution mode, whether each standard descriptor is open; then main"},
      {SYS_open, null_device, "/dev/null", Part::secure_start_up, kNullInPlace},
      // musl's stdio writes through writev, with the buffer and the new data as its two parts.
      {SYS_writev, on_stdout_or_stderr, "descriptor 1 or 2", Part::step, kLine},
      {SYS_close, on_stdout, "descriptor 1", Part::step, kClose},
      {SYS_exit_group, any, "any", Part::step, kExit},
  };
  return table;
}

const std::vector<Allowed>& static_glibc() {
  static const std::vector<Allowed> table{
      {SYS_brk, any, "any", Part::start_up,
       "the static thread block, then malloc's first 132 KiB arena, both taken before main"},
      {SYS_arch_prctl, sets_thread_pointer, "ARCH_SET_FS", Part::start_up,
       "points the thread register at the thread block"},
      {SYS_set_tid_address, any, "any", Part::start_up,
       "where the kernel clears the thread's id as it ends"},
      {SYS_set_robust_list, any, "any", Part::start_up,
       "the main thread's list of robust mutexes, for the kernel to release at its end"},
      {SYS_rseq, any, "any", Part::start_up, "registers the thread for restartable sequences"},
      {SYS_prlimit64, reads_stack_limit, "reading RLIMIT_STACK of its own, setting nothing",
       Part::start_up, "the stack limit, from which threads' default stack size is taken"},
      {SYS_readlink, own_executable, "/proc/self/exe", Part::start_up,
       "the program's own directory, for $ORIGIN should it ever load a library"},
      {SYS_getrandom, without_waiting, "GRND_NONBLOCK", Part::start_up,
       "the random key malloc's thread cache marks freed blocks with"},
      // Where RLIMIT_DATA refuses brk, malloc tries for its arena elsewhere, and start-up dies
      // when that is refused too.
      {SYS_mmap, anonymous_memory, "private anonymous memory", Part::start_up,
       "malloc's arena elsewhere, reserved, where brk was refused"},
      {SYS_munmap, any, "any", Part::start_up, "trimming that reservation to its alignment"},
      {SYS_mprotect, read_write, "PROT_READ|PROT_WRITE", Part::start_up,
       "making the reserved arena usable"},
      {SYS_mprotect, read_only, "PROT_READ", Part::start_up_end,
       "makes the relocated data read-only (RELRO); the last call before main"},
      {SYS_access, suid_debug, "/etc/suid-debug", Part::secure_start_up,
       "in secure-execution mode, whether malloc's checks may be asked for by the environment, "
       "which only that file allows"},
      {SYS_fcntl, standard_descriptor_checked, "F_GETFD of descriptor 0, 1 or 2",
       Part::secure_start_up,
       "in secure-execution mode, whether each standard descriptor is open; then main"},
      {SYS_openat, null_device, "/dev/null", Part::secure_start_up, kNullInPlace},
      {SYS_write, on_stdout_or_stderr, "descriptor 1 or 2", Part::step, kLine},
      {SYS_close, on_stdout, "descriptor 1", Part::step, kClose},
      {SYS_exit_group, any, "any", Part::step, kExit},
  };
  return table;
}

namespace {

// What a dynamic program's loader and a sanitizer's runtime open before main: the loader's cache,
// shared libraries ("libc.so.6", "libfoo.so"), and the process's own entries in /proc.
bool opened_by_loader(const std::string& path) {
  if (path == "/etc/ld.so.cache" || path.rfind("/proc/self/", 0) == 0) return true;
  const std::string name = std::filesystem::path(path).filename();
  const auto so = name.rfind(".so");
  if (so == std::string::npos || so == 0) return false;
  for (std::size_t i = so + 3; i < name.size(); ++i) {
    if (name[i] != '.' && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// Whether the same C library's start-up, started alike, opens this file here too: a machine's
// /etc/ld.so.preload, say, which its loader opens in front of every program.
bool opened_by_c_library(const child::Call& call, const Start& start) {
  for (const StartUpCall& made : start.c_library) {
    if (made.nr == call.nr && made.path == call.path) return true;
  }
  return false;
}

bool opens(long nr) {
  return nr == SYS_open || nr == SYS_openat || nr == SYS_openat2 || nr == SYS_creat;
}

// Where a run is: which of the table's parts may come next.
struct Stage {
  const Start& start;
  bool start_up_over;  // its last call seen, or a step
  bool steps_begun;    // a step of grade's own seen: nothing of the start-up may follow
};

// Whether the C library's start-up, started alike, makes this call too, where its start-up calls
// may still come: before its last, or in secure-execution mode before grade's first step.
bool made_by_c_library(const child::Call& call, const Stage& stage) {
  if (stage.steps_begun || (stage.start_up_over && !stage.start.secure)) return false;
  for (const StartUpCall& made : stage.start.c_library) {
    if (made.nr == call.nr && made.path == call.path) return true;
  }
  return false;
}

bool may_come(const Allowed& allowed, const Stage& stage) {
  switch (allowed.part) {
    case Part::start_up:
    case Part::start_up_end:
      return !stage.start_up_over;
    case Part::secure_start_up:
      return stage.start.secure && !stage.steps_begun;
    case Part::step:
      return true;
  }
  return false;
}

const Allowed* entry_for(const std::vector<Allowed>& table, const child::Call& call,
                         const Stage& stage) {
  for (const Allowed& allowed : table) {
    if (allowed.nr != call.nr || !may_come(allowed, stage)) continue;
    if (allowed.fits(call)) return &allowed;
  }
  return nullptr;
}

void advance(Stage& stage, const Allowed& allowed) {
  // Secure-mode calls come anywhere in the start-up (glibc's first is before its first brk), and
  // after its last call.
  if (allowed.part == Part::start_up_end || allowed.part == Part::step) stage.start_up_over = true;
  if (allowed.part == Part::step) stage.steps_begun = true;
}

std::string why_not(const std::vector<Allowed>& table, const child::Call& call,
                    const Stage& stage) {
  std::string with;
  for (const Allowed& allowed : table) {
    if (allowed.nr != call.nr) continue;
    if (allowed.fits(call) && allowed.part == Part::secure_start_up) {
      return stage.start.secure
                 ? "allowed only in the C library's start-up, before grade's first step"
                 : "allowed only in secure-execution mode's start-up";
    }
    if (allowed.fits(call) && allowed.part != Part::step) {
      return "allowed only in the C library's start-up, before main";
    }
    with += (with.empty() ? "" : " or ") + std::string(allowed.arguments);
  }
  return with.empty() ? "no entry for " + child::syscall_name(call.nr)
                      : "allowed only with " + with;
}

}  // namespace

std::vector<std::string> refused(const std::vector<child::Call>& calls, const elf::Program& program,
                                 const Start& start) {
  const std::vector<Allowed>& table =
      program.library == elf::CLibrary::glibc ? static_glibc() : static_musl();
  const char* const name =
      program.library == elf::CLibrary::glibc ? "glibc's table" : "musl's table";
  std::vector<std::string> found;
  // A dynamic program's own code starts with its first write to stdout or stderr: setvbuf asks
  // nothing of the kernel. Before that, its loader and runtime may do much, and are held only to
  // opening their own files.
  std::size_t own_from = 0;
  if (program.linkage == elf::Linkage::dynamic) {
    own_from = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const child::Call& call = calls[i];
      if (child::is_write(call.nr) && on_stdout_or_stderr(call)) {
        own_from = i;
        break;
      }
      if (opens(call.nr) && !opened_by_loader(call.path) && !opened_by_c_library(call, start)) {
        found.push_back(child::describe(call) +
                        ": a dynamic program opens only its loader's files, and those its C "
                        "library's start-up opens here (the reference's run)");
      }
    }
  }
  // Once start-up has made its last call, or grade's own steps have begun, the start-up's calls
  // are over: a brk then is a malloc of grade's own, say.
  const bool dynamic = program.linkage == elf::Linkage::dynamic;
  Stage stage{start, dynamic, dynamic};
  for (std::size_t i = own_from; i < calls.size(); ++i) {
    const Allowed* allowed = entry_for(table, calls[i], stage);
    if (allowed == nullptr && made_by_c_library(calls[i], stage)) continue;
    if (allowed == nullptr) {
      found.push_back(child::describe(calls[i]) + ": " + why_not(table, calls[i], stage) + " in " +
                      name + ", nor does the C library's start-up make it here, started alike " +
                      "(the reference's run)");
    } else {
      advance(stage, *allowed);
    }
  }
  return found;
}

namespace {

bool writes(const child::Call& call) { return child::is_write(call.nr); }

// Where grade's own steps begin: after the start-up's last call and, in secure-execution mode,
// the secure-mode calls that follow it, or, for a dynamic program, at its first write to stdout or
// stderr.
std::size_t own_steps_from(const std::vector<child::Call>& calls, const elf::Program& program,
                           const Start& start) {
  const std::vector<Allowed>& table =
      program.library == elf::CLibrary::glibc ? static_glibc() : static_musl();
  Stage stage{start, false, false};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (program.linkage == elf::Linkage::dynamic) {
      if (writes(calls[i]) && on_stdout_or_stderr(calls[i])) return i;
      continue;
    }
    const Allowed* allowed = entry_for(table, calls[i], stage);
    if (allowed == nullptr && made_by_c_library(calls[i], stage)) continue;
    if (allowed == nullptr) {
      if (stage.start_up_over) return i;
      continue;
    }
    if (allowed->part == Part::step) return i;
    advance(stage, *allowed);
  }
  return calls.size();
}

}  // namespace

std::vector<std::string> out_of_sequence(const child::Outcome& outcome, const elf::Program& program,
                                         const std::string& line, const Start& start) {
  const std::vector<child::Call>& calls = outcome.calls;
  const bool killed = outcome.finished && WIFSIGNALED(outcome.status);
  // The line's bytes accepted so far; the diagnostic's, once stdout has failed.
  std::size_t sent = 0;
  std::string said;
  enum class Stage { writing, closed, failed, stderr_failed, ended } stage = Stage::writing;
  const auto step = [](const child::Call& call) { return child::describe(call); };
  const std::size_t own_from = own_steps_from(calls, program, start);
  // Death in the start-up, where a hostile limit leaves it no room, is the C library's, and the
  // allowlist's to judge.
  if (own_from == calls.size() && killed) return {};
  for (std::size_t i = own_from; i < calls.size(); ++i) {
    const child::Call& call = calls[i];
    const bool last = i + 1 == calls.size();
    if (!call.returned && call.nr != SYS_exit_group) {
      if (last && killed) return {};
      return {step(call) + ": a call that never returned, though grade was not killed in it"};
    }
    const bool failed = call.result < 0;
    const int fd = descriptor(call);
    const std::string accepted =
        failed ? "" : call.written.substr(0, static_cast<std::size_t>(call.result));
    switch (stage) {
      case Stage::writing:
        if (writes(call) && fd == 1) {
          if (failed) {
            stage = Stage::failed;
          } else if (line.compare(sent, accepted.size(), accepted) != 0 ||
                     sent + accepted.size() > line.size()) {
            return {step(call) + ": wrote " + accepted + " where the line's next bytes are " +
                    line.substr(sent)};
          } else {
            sent += accepted.size();
          }
          continue;
        }
        if (call.nr == SYS_close && fd == 1 && sent == line.size()) {
          stage = failed ? Stage::failed : Stage::closed;
          continue;
        }
        return {step(call) + ": where " +
                (sent == line.size() ? std::string("close(1) is due, the line being written")
                                     : "the rest of the line is due: " + line.substr(sent))};
      case Stage::closed:
        if (call.nr == SYS_exit_group && call.args[0] == 0) {
          stage = Stage::ended;
          continue;
        }
        return {step(call) + ": where exit_group(0) is due, the line delivered and stdout closed"};
      case Stage::failed:
      case Stage::stderr_failed:
        if (writes(call) && fd == 2 && stage == Stage::failed) {
          said += accepted;
          if (failed) stage = Stage::stderr_failed;
          continue;
        }
        if (call.nr == SYS_exit_group && call.args[0] == 1 &&
            (!said.empty() || stage == Stage::stderr_failed)) {
          stage = Stage::ended;
          continue;
        }
        return {step(call) + (fd == 1 && (writes(call) || call.nr == SYS_close)
                                  ? ": stdout tried again after it failed"
                                  : ": where the diagnostic to descriptor 2 and then "
                                    "exit_group(1) are due, stdout having failed")};
      case Stage::ended:
        return {step(call) + ": after the exit"};
    }
  }
  if (killed) {
    // The kernel raises SIGPIPE with EPIPE, where the reader has gone, and SIGXFSZ with EFBIG,
    // past the file size limit; no other failed write ends a process but a caller's signal.
    const int signal = WTERMSIG(outcome.status);
    const long long failure = calls.empty() ? 0 : calls.back().result;
    // A caller's signal that ends a write blocked on a full pipe leaves the kernel's own
    // restart codes (512 to 516) as its result, the write interrupted, never retried.
    const bool interrupted = failure <= -512 && failure >= -516;
    const bool raised = interrupted || (failure == -EPIPE && signal == SIGPIPE) ||
                        (failure == -EFBIG && signal == SIGXFSZ);
    if (!calls.empty() && writes(calls.back()) && raised && stage != Stage::ended) return {};
    return {"killed by signal " + std::to_string(signal) + ", but not in a write that raises it"};
  }
  if (stage != Stage::ended) return {"the run ended before grade's steps did"};
  return {};
}

}  // namespace contract

#else

namespace contract {

const std::vector<Allowed>& static_musl() {
  static const std::vector<Allowed> table;
  return table;
}

const std::vector<Allowed>& static_glibc() { return static_musl(); }

std::vector<std::string> refused(const std::vector<child::Call>&, const elf::Program&,
                                 const Start&) {
  return {"the system-call contract is made for x86-64's calls"};
}

std::vector<std::string> out_of_sequence(const child::Outcome&, const elf::Program&,
                                         const std::string&, const Start&) {
  return {"the system-call contract is made for x86-64's calls"};
}

}  // namespace contract

#endif
