// The suite's harness (tests/suite/): what the tables run grade with (the streams it may be given,
// what a caller may hand it, drawn cases, the errors' words, the locales) and running it as a test
// needs it, with the contracts every run is held to: the system calls it may make (where it is
// traced), every open file it was given left as it was found, the caller's process group and
// session, and nothing left in its working directory or TMPDIR. A new run option is a field of
// child::Options, made in the child's set-up (a step with its name) or by a concern of the tracer,
// and a word in the reference's key in run.cpp, which does not build without it.
#pragma once

#include <sys/syscall.h>

#include <string>
#include <vector>

#include "child/child.h"
#include "expected.h"
#include "program/elf.h"
#include "program/platform.h"
#include "suite/sinks.h"

namespace suite {

inline constexpr auto& kReport = expected::kReport;
inline const std::string kExited0 = "exited with status " + std::to_string(expected::kDelivered);
inline const std::string kExited1 = "exited with status " + std::to_string(expected::kFailed);
inline const std::string kKilledBySigpipe = "killed by signal 13 (Broken pipe)";
inline const std::string kKilledBySigxfsz = "killed by signal 25 (File size limit exceeded)";
inline const std::string kKilledBySigsegv = "killed by signal 11 (Segmentation fault)";

// Every call that writes to a descriptor, for faults and signals made in whichever one grade uses.
inline const std::vector<long> kWriteCalls{SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev,
                                           SYS_pwritev2};

// The program under test: this build's grade, or the one GRADE_TEST_PROGRAM names, such as an
// installed one.
std::string program();

// How the program under test is linked, read once; null, having failed the test saying why,
// where it cannot be read.
const elf::Program* program_under_test();

struct Launch {
  // Arguments, environment, signals, limits, faults and the time limit, passed on as they are;
  // run_grade adds the streams, the working directory and the surroundings drawn for the run.
  child::Options options = as_grade();
  MakeSink stdin_from = null_input;
  MakeSink stdout_to = pipe_sink;
  // A packet pipe, so that every check of what grade says is also a check that it said it in one
  // write, as a log that several programs write to needs.
  MakeSink stderr_to = packet_pipe_sink;
  bool stderr_to_stdout = false;  // `2>&1`: stderr is stdout's descriptor, and stderr_to unused
  // A dynamic program's calls are traced only where a fault or signal needs it, or where this
  // asks: a sanitizer's leak check cannot run under a tracer, and runs on all the others.
  bool traced_when_dynamic = false;
  // The variables every caller's environment holds, drawn for the run (inputs.h); without them,
  // the run has its own TMPDIR alone, as the reference's runs that the suite's processes share.
  bool surroundings_drawn = true;
  // The file run: a link to the program under test or a copy of it under another name, say; the
  // program under test itself where empty.
  std::string file;

 private:
  static child::Options as_grade() {
    child::Options started;
    started.argv = {"grade"};
    return started;
  }
};

struct Result {
  child::Outcome outcome;
  std::string in;  // what stdin's place holds afterwards: left unread, or written to a terminal
  std::string out;
  std::string err;
};

// The reference's run under the launch's conditions, as grade is run: its streams made as the
// launch makes them, the same options, traced where grade's run is. What it does is its C
// library's, started alike, at the same limits, faults and signals, so grade is held to it: its
// calls where the run is traced, and its ending where a limit leaves it no room. Run once for
// each condition in a process.
const Result& reference_run(const Launch& launch);

// Runs grade as the launch says, and checks the contracts that hold on every run.
Result run_grade(const Launch& launch);

}  // namespace suite
