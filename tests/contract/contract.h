// The system-call contract (tests/contract/): what grade may ask of the kernel, and in what order.
// What grade may ask of the kernel. Its own steps are few and its C library's stdio makes them:
// the line to stdout, the close of stdout, on failure the diagnostic to stderr, and the exit; the
// table of its C library says which calls those are, and each of its other entries why the C
// library makes a call. Everything else a run asks of the kernel, a loader's and a sanitizer's
// runtime's calls too, is the C library's only where the reference, run under the same
// conditions, makes it at the same place: before the first step, or between the same two steps.
// So what a release of a C library does in its start-up, in strerror or at its exit is taken from
// that release, and a call of grade's own is seen wherever it comes.
#pragma once

#include <string>
#include <vector>

#include "child/child.h"
#include "program/elf.h"

namespace contract {

// What an entry of a table is: a call of the C library's start-up, the start-up's last call
// before main, one of its calls in secure-execution mode (AT_SECURE, as for a set-user-ID
// program), or a step of grade's own. Only steps are allowed by the table; the rest is what the
// table knows of the C library's calls, for the messages.
enum class Part { start_up, start_up_end, secure_start_up, step };

struct Allowed {
  long nr;
  bool (*fits)(const child::Call& call);  // the arguments the entry allows
  const char* arguments;                  // the same, in words
  Part part;
  const char* reason;
};

const std::vector<Allowed>& static_musl();
const std::vector<Allowed>& static_glibc();

// Whether a call is one of grade's own steps, as the table of the program's C library has them.
bool is_step(const child::Call& call, const elf::Program& program);

// The steps of a run, in order: where they begin, its C library's start-up is over.
std::vector<child::Call> steps(const std::vector<child::Call>& calls, const elf::Program& program);

// The calls of a run that are neither steps nor the C library's: not made by the reference, run
// under the same conditions, between the same two steps (or before the first), as often. Each is
// described with what the table knows of it; empty when every call is allowed.
std::vector<std::string> refused(const std::vector<child::Call>& calls, const elf::Program& program,
                                 const std::vector<child::Call>& reference);

// Where grade's steps depart from the three shapes a run may take: the line in writes to
// descriptor 1, each taking up where the last stopped, then close(1) and exit_group(0); one write
// or close of descriptor 1 that fails, then the diagnostic to descriptor 2 and exit_group(1); or
// death by a signal inside the write that raised it. Nothing is tried a second time. Where the
// reference itself, under the same conditions, takes none of them (a limit leaves its start-up no
// room, and its loader says so), grade's steps and ending are the reference's. Death before any
// step, in a start-up that a limit leaves no room, is the C library's. Empty when the run holds.
std::vector<std::string> out_of_sequence(const child::Outcome& outcome, const elf::Program& program,
                                         const std::string& line, const child::Outcome& reference);

}  // namespace contract
