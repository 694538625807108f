// Cases drawn rather than listed, where the inputs are too many to list: from a seed that
// GRADE_TEST_SEED sets, else a fixed one, so that every run draws the same cases unless asked
// otherwise; a case that fails is shrunk to the fewest words and variables that still fail it,
// and reported with its exact argv, environment and the seed that repeats it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace suite {

// splitmix64: small, fast, and the same sequence from the same seed on every machine.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  bool coin() { return (next() & 1) != 0; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// GRADE_TEST_SEED's number, or the fixed seed when it is unset.
std::uint64_t seed();

// What grade is given, and where its stdout is: a pipe, where exactly the line is due, or
// /dev/full, where the diagnostic is.
struct Case {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  bool stdout_full = false;
  std::string file{};  // the file run, where not the program under test itself
};

// What went wrong in the case's run, the checks every run makes included, and then the
// surroundings it ran in (inputs.h); empty when all held.
std::vector<std::string> complaints(const Case& given);

// Runs every case, and reports each of the first few that fail, shrunk, with the seed.
void expect_each_holds(const std::vector<Case>& cases, std::uint64_t seed);

}  // namespace suite
