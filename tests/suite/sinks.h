// What a standard stream of grade's can be: the places a caller may give it, each with how the
// test reads back what arrived and what the caller had there that must still be there afterwards.
// A new kind of output is one function in sinks.cpp and one row in outputs() beside it: every
// table that gives stdout a kind of output takes outputs(), so the new kind is run where the line
// is delivered, with every fault made on descriptor 1, and in secure-execution mode.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "child/child.h"

namespace suite {

// A file the caller made under a name, removed when the last sink holding it goes.
struct Named {
  std::string path;
  explicit Named(std::string p) : path(std::move(p)) {}
  Named(const Named&) = delete;
  Named& operator=(const Named&) = delete;
  ~Named();
};

// The descriptor the child is given as one of its standard streams, and how this process reads
// back what arrived there; a place a write to fails has nothing to read back. What the caller had
// in place around the line (the start and the rest of a file, what a following writer sends) must
// still be there afterwards, and is not part of what is read back.
struct Sink {
  child::Fd child;
  child::Fd ours;
  std::function<std::string(int)> read_back = [](int) { return std::string(); };
  std::string kept_before{};
  std::string kept_after{};
  // The caller again, once grade has ended, writing through the same open file as grade did.
  std::function<void(int)> after_run = [](int) {};
  std::shared_ptr<Named> named{};  // must still be the same file under its name
};
using MakeSink = Sink (*)();

// A sink as a row of a table names it.
struct Place {
  const char* name;
  MakeSink make;
};

void PrintTo(const Place& place, std::ostream* os);

// The temporary directory, which TMPDIR names for the suite as it does for every other program,
// so that a caller who points it elsewhere finds the suite's files there too.
std::string temp_dir();

// Throws, naming the step and errno: a sink that cannot be made fails its test.
[[noreturn]] void failed(const std::string& what);
void write_all(int fd, const std::string& text, const std::string& what);

// --- where output can go ---

// Every place output can go that takes the line, in the one list the tables take.
const std::vector<Place>& outputs();

Sink pipe_sink();
Sink packet_pipe_sink();
Sink file_holding(const std::string& before, int flags);
Sink file_sink();
Sink appending_file();
Sink file_read_write_at_offset();
Sink file_shared_with_caller();
Sink raw_terminal();
Sink cooked_terminal();
Sink nonblocking_terminal();
Sink socket_sink();

// --- what input can be ---

Sink null_input();
extern const std::string kPendingInput;
Sink pending_input();
extern const std::string kInputLeft;
Sink file_input_part_read();

// --- places a write to fails, each for its own reason ---

Sink full_device();
Sink closed();
Sink read_only();
Sink reader_gone();
Sink peer_gone();
Sink full_nonblocking_pipe();
Sink full_blocking_pipe();

}  // namespace suite
