#include "contract/contract.h"

// The tables hold x86-64's calls. Elsewhere the tracer refuses to run, so every traced run fails
// saying so before the contract is asked, and the tables are empty.
#include "program/platform.h"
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

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tracer/syscall_names.h"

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
      // glibc 2.43 asks the same through readlinkat.
      {SYS_readlinkat, own_executable, "/proc/self/exe", Part::start_up,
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

const std::vector<Allowed>& table_of(const elf::Program& program) {
  return program.library == elf::CLibrary::glibc ? static_glibc() : static_musl();
}

const char* table_name(const elf::Program& program) {
  return program.library == elf::CLibrary::glibc ? "glibc's table" : "musl's table";
}

bool writes(const child::Call& call) { return child::is_write(call.nr); }

// A step as it places the calls after it: which call, on which descriptor, and whether it failed.
// A short write is a write like another; its count is the shapes' to judge.
std::string mark(const child::Call& call) {
  return child::syscall_name(call.nr) + "(" + std::to_string(descriptor(call)) + ")" +
         (call.returned && call.result < 0 ? " failed" : "") + "; ";
}

// What the table knows of a call that is no step: why the C library makes it, or with which
// arguments it would, or nothing.
std::string known(const std::vector<Allowed>& table, const char* name, const child::Call& call) {
  std::string with;
  for (const Allowed& allowed : table) {
    if (allowed.nr != call.nr || allowed.part == Part::step) continue;
    if (allowed.fits(call))
      return std::string(name) + " has it as the C library's: " + allowed.reason;
    with += (with.empty() ? "" : " or ") + std::string(allowed.arguments);
  }
  for (const Allowed& allowed : table) {
    if (allowed.nr == call.nr && allowed.part == Part::step) {
      with += (with.empty() ? "" : " or ") + std::string(allowed.arguments);
    }
  }
  return with.empty() ? std::string(name) + " has no entry for " + child::syscall_name(call.nr)
                      : std::string(name) + " has it only with " + with;
}

}  // namespace

bool is_step(const child::Call& call, const elf::Program& program) {
  for (const Allowed& allowed : table_of(program)) {
    if (allowed.part == Part::step && allowed.nr == call.nr && allowed.fits(call)) return true;
  }
  return false;
}

std::vector<child::Call> steps(const std::vector<child::Call>& calls, const elf::Program& program) {
  std::vector<child::Call> found;
  for (const child::Call& call : calls) {
    if (is_step(call, program)) found.push_back(call);
  }
  return found;
}

std::vector<std::string> refused(const std::vector<child::Call>& calls, const elf::Program& program,
                                 const std::vector<child::Call>& reference) {
  // The reference's calls that are no step, counted by the steps before them and by what they
  // name: a loader opens its libraries by path, and a grade that opened a file more would make
  // one such call more.
  using Made = std::map<std::pair<long, std::string>, int>;
  std::map<std::string, Made> made;
  std::string at;
  for (const child::Call& call : reference) {
    if (is_step(call, program)) {
      at += mark(call);
    } else {
      ++made[at][{call.nr, call.path}];
    }
  }
  std::vector<std::string> found;
  std::string last;
  at.clear();
  for (const child::Call& call : calls) {
    if (is_step(call, program)) {
      at += mark(call);
      last = child::describe(call);
      continue;
    }
    int& left = made[at][{call.nr, call.path}];
    // A sanitizer's runtime maps memory for its own allocator as it goes, a page more in one run
    // than in the next: under it, a call the reference makes there at all is its runtime's.
    if (left > 0) {
      if (!program.sanitized) --left;
      continue;
    }
    found.push_back(child::describe(call) + ", " +
                    (last.empty() ? std::string("before grade's first step") : "after " + last) +
                    ": the reference makes no such call there, run under the same conditions (" +
                    known(table_of(program), table_name(program), call) + ")");
  }
  return found;
}

namespace {

// grade's steps as they go, held to the three shapes: where the run is in them, and what the next
// step may be.
class Shapes {
 public:
  explicit Shapes(const std::string& line) : line_(line) {}

  // Where the step departs from every shape, or nothing.
  std::optional<std::string> take(const child::Call& call) {
    switch (stage_) {
      case Stage::writing:
        return writing(call);
      case Stage::closed:
        if (call.nr == SYS_exit_group && call.args[0] == 0) {
          stage_ = Stage::ended;
          return std::nullopt;
        }
        return child::describe(call) +
               ": where exit_group(0) is due, the line delivered and stdout closed";
      case Stage::failed:
      case Stage::stderr_failed:
        return failed(call);
      case Stage::ended:
        break;
    }
    return child::describe(call) + ": after the exit";
  }

  bool ended() const { return stage_ == Stage::ended; }

 private:
  static std::string accepted(const child::Call& call) {
    return call.result < 0 ? "" : call.written.substr(0, static_cast<std::size_t>(call.result));
  }

  // The line in writes to stdout, each taking up where the last stopped, then its close.
  std::optional<std::string> writing(const child::Call& call) {
    if (writes(call) && descriptor(call) == 1) {
      const std::string bytes = accepted(call);
      if (call.result < 0) {
        stage_ = Stage::failed;
      } else if (line_.compare(sent_, bytes.size(), bytes) != 0 ||
                 sent_ + bytes.size() > line_.size()) {
        return child::describe(call) + ": wrote " + bytes + " where the line's next bytes are " +
               line_.substr(sent_);
      } else {
        sent_ += bytes.size();
      }
      return std::nullopt;
    }
    if (call.nr == SYS_close && descriptor(call) == 1 && sent_ == line_.size()) {
      stage_ = call.result < 0 ? Stage::failed : Stage::closed;
      return std::nullopt;
    }
    return child::describe(call) + ": where " +
           (sent_ == line_.size() ? std::string("close(1) is due, the line being written")
                                  : "the rest of the line is due: " + line_.substr(sent_));
  }

  // stdout having failed: the diagnostic to stderr, then exit_group(1), nothing tried again.
  std::optional<std::string> failed(const child::Call& call) {
    if (writes(call) && descriptor(call) == 2 && stage_ == Stage::failed) {
      said_ += accepted(call);
      if (call.result < 0) stage_ = Stage::stderr_failed;
      return std::nullopt;
    }
    if (call.nr == SYS_exit_group && call.args[0] == 1 &&
        (!said_.empty() || stage_ == Stage::stderr_failed)) {
      stage_ = Stage::ended;
      return std::nullopt;
    }
    return child::describe(call) + (descriptor(call) == 1 && (writes(call) || call.nr == SYS_close)
                                        ? ": stdout tried again after it failed"
                                        : ": where the diagnostic to descriptor 2 and then "
                                          "exit_group(1) are due, stdout having failed");
  }

  enum class Stage { writing, closed, failed, stderr_failed, ended };
  const std::string& line_;
  Stage stage_ = Stage::writing;
  std::size_t sent_ = 0;  // the line's bytes accepted so far
  std::string said_;      // the diagnostic's, once stdout has failed
};

// Where steps depart from the three shapes, for a run that was killed or not.
std::vector<std::string> departures(const std::vector<child::Call>& steps, bool killed,
                                    const std::string& line) {
  Shapes shapes(line);
  for (const child::Call& call : steps) {
    const std::optional<std::string> departed = shapes.take(call);
    if (departed) return {*departed};
  }
  if (killed) {
    return shapes.ended() ? std::vector<std::string>{"killed after its exit"}
                          : std::vector<std::string>{};
  }
  if (!shapes.ended()) return {"the run ended before grade's steps did"};
  return {};
}

// Whether a killed run died by the signal its last call raised: the kernel raises SIGPIPE with
// EPIPE, where the reader has gone, and SIGXFSZ with EFBIG, past the file size limit; a caller's
// signal that ends a write blocked on a full pipe leaves the kernel's own restart codes (512 to
// 516) as its result, the write interrupted, never retried. No other failed write ends a process.
std::string unraised(const child::Outcome& outcome) {
  const std::vector<child::Call>& calls = outcome.calls;
  const int signal = WTERMSIG(outcome.status);
  const long long failure = calls.empty() ? 0 : calls.back().result;
  const bool interrupted = failure <= -512 && failure >= -516;
  const bool raised = interrupted || (failure == -EPIPE && signal == SIGPIPE) ||
                      (failure == -EFBIG && signal == SIGXFSZ);
  if (!calls.empty() && writes(calls.back()) && raised) return "";
  return "killed by signal " + std::to_string(signal) + ", but not in a write that raises it";
}

// Where a run departs from the shapes, its own calls' returns included.
std::vector<std::string> shape_of(const child::Outcome& outcome, const elf::Program& program,
                                  const std::string& line) {
  const std::vector<child::Call>& calls = outcome.calls;
  const bool killed = outcome.finished && WIFSIGNALED(outcome.status);
  const std::vector<child::Call> own = steps(calls, program);
  if (own.empty() && killed) return {};
  bool begun = false;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const child::Call& call = calls[i];
    begun = begun || is_step(call, program);
    if (!begun || call.returned || call.nr == SYS_exit_group) continue;
    // Killed inside it: by a caller's signal, blocked in a write.
    if (i + 1 == calls.size() && killed) return {};
    return {child::describe(call) +
            ": a call that never returned, though grade was not killed in it"};
  }
  std::vector<std::string> departed = departures(own, killed, line);
  if (departed.empty() && killed) {
    const std::string why = unraised(outcome);
    if (!why.empty()) departed.push_back(why);
  }
  return departed;
}

// A step as two runs are compared by it: the call, its descriptor, what it was given to write and
// what it returned; not its other arguments, addresses that differ from run to run.
std::string compared(const child::Call& call) {
  std::string said = child::syscall_name(call.nr) + "(" + std::to_string(descriptor(call));
  if (writes(call)) said += ", \"" + call.written + "\"";
  return said + ") = " + (call.returned ? std::to_string(call.result) : "nothing, never returned");
}

}  // namespace

std::vector<std::string> out_of_sequence(const child::Outcome& outcome, const elf::Program& program,
                                         const std::string& line, const child::Outcome& reference) {
  const bool killed = outcome.finished && WIFSIGNALED(outcome.status);
  if (steps(outcome.calls, program).empty() && killed) return {};
  if (shape_of(reference, program, line).empty()) return shape_of(outcome, program, line);
  // The reference under the same conditions ends in no shape of grade's: its start-up gave up
  // and said why. grade must do no more and no less.
  const std::vector<child::Call> own = steps(outcome.calls, program);
  const std::vector<child::Call> its = steps(reference.calls, program);
  for (std::size_t i = 0; i < std::max(own.size(), its.size()); ++i) {
    const std::string made = i < own.size() ? compared(own[i]) : "nothing more";
    const std::string due = i < its.size() ? compared(its[i]) : "nothing more";
    if (made != due) {
      return {made + ": where the reference, under the same conditions, makes " + due};
    }
  }
  if (child::describe(outcome) != child::describe(reference)) {
    return {child::describe(outcome) + ", where the reference, under the same conditions, " +
            child::describe(reference)};
  }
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

bool is_step(const child::Call&, const elf::Program&) { return false; }

std::vector<child::Call> steps(const std::vector<child::Call>&, const elf::Program&) { return {}; }

std::vector<std::string> refused(const std::vector<child::Call>&, const elf::Program&,
                                 const std::vector<child::Call>&) {
  return {"the system-call contract is made for x86-64's calls"};
}

std::vector<std::string> out_of_sequence(const child::Outcome&, const elf::Program&,
                                         const std::string&, const child::Outcome&) {
  return {"the system-call contract is made for x86-64's calls"};
}

}  // namespace contract

#endif
