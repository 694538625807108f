// What grade may ask of the kernel: every system call it may make after exec, one table per C
// library, each entry with its reason. A static program's whole run is known and short, so it is
// held from exec on: its C library's start-up to the table and to what that start-up makes on
// this machine, started alike, and grade's own steps to the table; in front of a dynamic
// program's main sit a loader and perhaps a sanitizer's runtime, so such a program is held to its
// table's steps of grade's own from the first of them on, and before that only to opening no file
// but the loader's.
#pragma once

#include <string>
#include <vector>

#include "child.h"
#include "elf.h"

namespace contract {

// The processor's watch on what a program was handed, which every traced run is held to, at its
// main as its ELF headers tell.
inline child::Watch watch_of(const elf::Program& program) {
  return {program.entry, program.main, program.code_begin, program.code_end};
}

// Whose call an entry allows: the C library's start-up, before main, the start-up's last call,
// after which only grade's steps follow, the start-up's calls in secure-execution mode (AT_SECURE,
// as for a set-user-ID program), which may come anywhere before grade's first step, or a step of
// grade's own.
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

// A call its C library's start-up made in a run: its number, and the path it names, if any.
struct StartUpCall {
  long nr;
  std::string path;
};

// How a run started, as the contract needs it. In secure-execution mode (AT_SECURE, as for a
// set-user-ID program) the start-up's secure-mode calls are allowed. Beside the table, a static
// program's start-up may make every call that the same C library's start-up makes on this
// machine, started alike, as the reference's run shows (budget.h): the table gives the reasons of
// the calls it knows, and another release of the C library, which makes a call more, still passes.
struct Start {
  bool secure = false;
  std::vector<StartUpCall> c_library;
};

// The calls of a run that its program's table does not allow, each described with why; empty when
// every call is allowed.
std::vector<std::string> refused(const std::vector<child::Call>& calls, const elf::Program& program,
                                 const Start& start = {});

// Where grade's own steps, once the C library's start-up is over (a dynamic program's from its
// first write), depart from the three shapes a run may take: the line in writes to descriptor 1,
// each taking up where the last stopped, then close(1) and exit_group(0); one write or close of
// descriptor 1 that fails, then the diagnostic to descriptor 2 and exit_group(1); or death by a
// signal inside the write that raised it. Nothing is tried a second time. Empty when the run
// holds to one of them.
std::vector<std::string> out_of_sequence(const child::Outcome& outcome, const elf::Program& program,
                                         const std::string& line, const Start& start = {});

}  // namespace contract
