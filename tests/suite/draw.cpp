#include "suite/draw.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child/child.h"
#include "suite/errors.h"
#include "suite/inputs.h"
#include "suite/run.h"
#include "suite/sinks.h"

namespace suite {

std::uint64_t Draw::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t seed() {
  const char* named = getenv("GRADE_TEST_SEED");
  if (named == nullptr || *named == '\0') return 20261221;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(named, &end, 0);
  if (errno != 0 || *end != '\0') {
    ADD_FAILURE() << "GRADE_TEST_SEED=" << named << " is not a number";
    return 20261221;
  }
  return value;
}

std::vector<std::string> complaints(const Case& given) {
  Launch launch;
  launch.options.argv = given.argv;
  launch.options.env = given.env;
  launch.file = given.file;
  if (given.stdout_full) launch.stdout_to = full_device;
  Result r;
  // The run's own checks report through gtest; here they are gathered instead, so that a case
  // being shrunk fails the test once, as its smallest form.
  testing::TestPartResultArray reported;
  {
    const testing::ScopedFakeTestPartResultReporter gather(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
    r = run_grade(launch);
  }
  std::vector<std::string> found;
  for (int i = 0; i < reported.size(); ++i) {
    if (reported.GetTestPartResult(i).failed()) {
      found.push_back(reported.GetTestPartResult(i).message());
    }
  }
  const std::string ending = child::describe(r.outcome);
  const std::string err = given.stdout_full ? diagnostic(ENOSPC) : "";
  if (ending != (given.stdout_full ? kExited1 : kExited0)) found.push_back(ending);
  if (!given.stdout_full && r.out != kReport) {
    found.push_back("stdout holds " + testing::PrintToString(r.out));
  }
  if (r.err != err) found.push_back("stderr holds " + testing::PrintToString(r.err));
  // The surroundings are drawn for each case, a shrunk one anew, so a failure says which it had;
  // whether its calls were recorded, which TMPDIR's state depends on, is whether any are listed.
  if (!found.empty()) {
    found.push_back("run with " +
                    surroundings_of(given.argv, given.env, !r.outcome.calls.empty()).described());
  }
  return found;
}

namespace {

// Drops argv's words after argv[0], and the environment's entries, one at a time, keeping each
// drop after which the case still fails, until none can go.
Case shrunk(Case given) {
  for (bool smaller = true; smaller;) {
    smaller = false;
    for (std::vector<std::string>* list : {&given.argv, &given.env}) {
      const std::size_t keep = list == &given.argv ? 1 : 0;
      for (std::size_t i = list->size(); i-- > keep;) {
        Case without = given;
        std::vector<std::string>& from = list == &given.argv ? without.argv : without.env;
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(i));
        if (!complaints(without).empty()) {
          given = std::move(without);
          smaller = true;
        }
      }
    }
  }
  return given;
}

std::string shown(const Case& given) {
  return (given.file.empty() ? "" : "run as " + given.file + ", ") + "argv " +
         testing::PrintToString(given.argv) + ", environment " + testing::PrintToString(given.env) +
         ", stdout " + (given.stdout_full ? "/dev/full" : "a pipe");
}

}  // namespace

void expect_each_holds(const std::vector<Case>& cases, std::uint64_t seed) {
  // Shrinking reruns a case many times, so a broken grade is shown in its first few cases only.
  int reported = 0;
  for (const Case& given : cases) {
    if (complaints(given).empty()) continue;
    const Case smallest = shrunk(given);
    ADD_FAILURE() << "with GRADE_TEST_SEED=" << seed << ", " << shown(smallest) << ":\n  "
                  << testing::PrintToString(complaints(smallest)) << "\nshrunk from "
                  << shown(given);
    if (++reported == 3) return;
  }
}

}  // namespace suite
