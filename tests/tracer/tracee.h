// The tracer (tests/tracer/): running a program as a child and following it, the loop in
// trace.cpp and one file per concern, the seccomp filter and the system calls' names.
//
// What the tracer reads and changes of a stopped child, and the one shape every concern of the
// tracer takes: the watch, each fault kind, the changes to the program's start, the record of its
// calls. Each concern is told of the stops it cares for; the loop that follows the child is
// trace() alone, in trace.cpp.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/user.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "child/child.h"

namespace child::detail {

// Why a traced run fails on another machine than x86-64.
extern const char kNotX86_64[];

// Whether the child is traced at all: for what it does, how it starts, or only how it ends.
bool traced(const Options& options);

// Follows the child from its stop before exec to its end, with the concerns its options ask for.
void trace(pid_t pid, const Options& options, Outcome& outcome);

// The process group and session of a tracee stopped at its exit, or of a child that has ended
// but is not yet reaped: both still hold its number.
void note_group_and_session(pid_t pid, Outcome& outcome);

// Which argument of a call is a path, or -1: the calls that open, make, remove, rename, look at
// or run a file by its name.
int path_argument(long nr);

// Throws std::system_error with errno, naming what failed.
[[noreturn]] void fail(const std::string& what);

// "0x1f", say: an address as a failure names it.
std::string hex(unsigned long long value);

// waitpid for a child or tracee, through EINTR; fails rather than returning an error.
pid_t wait_for(pid_t pid, int* status);

user_regs_struct registers(pid_t pid);
void set_registers(pid_t pid, const user_regs_struct& regs);

// A word of the tracee's memory, read or written through ptrace; `what` names it in a failure.
unsigned long long peek(pid_t pid, unsigned long long address, const char* what);
void poke(pid_t pid, unsigned long long address, unsigned long long word, const char* what);

// A NUL-terminated string in the stopped tracee's memory.
std::string read_string(pid_t pid, unsigned long long address);
// The bytes a write or writev on entry was given, from the stopped tracee's memory.
std::string read_written(pid_t pid, long nr, const unsigned long long* args);
// Fills `size` bytes of the tracee's memory at address with one byte.
void fill(pid_t pid, unsigned long long address, std::size_t size, unsigned char byte);

// Where, at the exec stop, the new program's stack holds what the kernel handed it: from the stack
// pointer up, argc, argv's pointers, envp's, each list ended by a null pointer, and then the
// auxiliary vector's pairs up to AT_NULL. The program has not yet read any of it.
struct Stack {
  unsigned long long argc = 0;
  unsigned long long argv = 0;  // the address of argv[0]'s slot
  unsigned long long envp = 0;  // of envp[0]'s
  unsigned long long auxv = 0;  // of the first pair's type
  struct Aux {
    unsigned long long at;  // the address of its type; its value is the word after
    unsigned long long type;
    unsigned long long value;
  };
  std::vector<Aux> aux;  // up to AT_NULL, without it
};
// Read in one go where it can be, as every traced run reads it.
Stack read_stack(pid_t pid);
// The value of an auxiliary vector entry of that type; fails where the vector has none.
unsigned long long aux_value(const Stack& stack, unsigned long long type);

// Whether a traced fault or signal is meant for this call: one of its calls, on its descriptor.
bool meant_for(const std::vector<long>& calls, int fd, long nr, const unsigned long long* args);

// One concern of the tracer, told of the stops that follow exec. A call's entry goes to the
// concerns in order and its exit in reverse, so that the record of calls, first, sees each call
// as the program gave it and last its result as the program is given it.
class Concern {
 public:
  virtual ~Concern() = default;
  // Whether it needs the child stopped at every system call.
  virtual bool stops_at_calls() const { return false; }
  // Whether it needs the child stepped one instruction at a time for now.
  virtual bool stepping() const { return false; }
  virtual void exec(pid_t /*pid*/, const Stack& /*stack*/) {}
  virtual void entry(pid_t /*pid*/, long /*nr*/, const unsigned long long* /*args*/) {}
  // At a call's return; result is what the program will be given, and may be changed.
  virtual void exit(pid_t /*pid*/, long long& /*result*/) {}
  // A SIGTRAP that the program did not make by a system call; true when it was this concern's,
  // and is then not passed on to the program.
  virtual bool trap(pid_t /*pid*/, const siginfo_t& /*info*/) { return false; }
  // After the child has been let run on from a stop.
  virtual void resumed(pid_t /*pid*/) {}
};

using Concerns = std::vector<std::unique_ptr<Concern>>;

// Each concern has its own file, and is made by one of these.
std::unique_ptr<Concern> record_calls(Outcome& outcome);                         // trace.cpp
std::unique_ptr<Concern> change_start(const Start& start);                       // start.cpp
std::unique_ptr<Concern> traced_errors(const std::vector<TracedFault>& faults);  // traced_error.cpp
std::unique_ptr<Concern> short_writes(const std::vector<TracedFault>& faults);   // short_write.cpp
std::unique_ptr<Concern> signal_in_call(const SignalInCall& signal,
                                        std::chrono::milliseconds limit);  // signal_in_call.cpp
std::unique_ptr<Concern> watch(const Watch& watch, Outcome& outcome);      // watch.cpp

}  // namespace child::detail
