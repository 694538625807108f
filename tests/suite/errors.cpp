/*
 * Supplies the error numbers that tests try and the exact diagnostic line each should bring out.
 * diagnostic() wraps reason(), which picks the glibc or musl table by the program under test's
 * linkage and looks the number up there, failing the current test where no words are found. The
 * number lists are built on first use and kept in function-local statics, so unnamed_errnos() and
 * drawn() answer from the same draw for the whole process.
 */
#include "suite/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "expected.h"
#include "program/elf.h"
#include "suite/draw.h"
#include "suite/run.h"

namespace suite {

namespace {

struct ErrorName {
  int error;
  const char* name;
};

struct ErrorWords {
  int error;
  const char* words;
};

// One C library's words, or why the build has none and what to install for them.
struct Wording {
  const char* missing;
  std::vector<ErrorWords> words;
};

#include "errno_table.inc"

// The result points into the table, so a caller must not free it.
const char* words_in(const Wording& wording, int error) {
  const auto found = std::find_if(wording.words.begin(), wording.words.end(),
                                  [error](const ErrorWords& w) { return w.error == error; });
  return found == wording.words.end() ? nullptr : found->words;
}

}  // namespace

const std::vector<int>& every_errno() {
  static const std::vector<int> numbers = [] {
    std::vector<int> listed;
    for (const ErrorName& named : kNamed) listed.push_back(named.error);
    return listed;
  }();
  return numbers;
}

namespace {

bool named(int error) {
  const std::vector<int>& names = every_errno();
  return std::find(names.begin(), names.end(), error) != names.end();
}

constexpr int kFuseMost = 511;
const std::vector<int> kUnnamedEveryRun{300, kFuseMost, 524, kMaxErrno};

struct Unnamed {
  std::vector<int> numbers;
  // The part of numbers that depends on the seed; the fixed ones are left out.
  std::vector<int> drawn;
};

const Unnamed& unnamed() {
  static const Unnamed made = [] {
    Unnamed all;
    all.numbers = kUnnamedEveryRun;
    const auto is_restart = [](int error) { return error >= 512 && error <= 516; };
    // Checks against all.numbers as it grows, so the fixed numbers, 524 among them, cannot be
    // drawn a second time.
    const auto fresh = [&all](int error) {
      return !named(error) &&
             std::find(all.numbers.begin(), all.numbers.end(), error) == all.numbers.end();
    };
    Draw draw(seed());
    // Both ranges share one generator, so their order, and that of the draws within each, decides
    // which numbers a seed gives.
    for (const auto& [from, to] : {std::pair{1, kFuseMost}, std::pair{kFuseMost + 1, kMaxErrno}}) {
      std::vector<int> left;
      for (int error = from; error <= to; ++error) {
        if (fresh(error) && !is_restart(error)) left.push_back(error);
      }
      for (int i = 0; i < 2 && !left.empty(); ++i) {
        const std::size_t at = draw.below(left.size());
        all.numbers.push_back(left[at]);
        all.drawn.push_back(left[at]);
        // Erasing the pick keeps the second draw from repeating it.
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    return all;
  }();
  return made;
}

}  // namespace

const std::vector<int>& unnamed_errnos() { return unnamed().numbers; }

bool drawn(int error) {
  const std::vector<int>& from = unnamed().drawn;
  return std::find(from.begin(), from.end(), error) != from.end();
}

std::string errno_name(int error) {
  for (const ErrorName& named : kNamed) {
    if (named.error == error) return named.name;
  }
  // 300, which has no name, gives "errno_300".
  return "errno_" + std::to_string(error);
}

const char* glibc_words(int error) { return words_in(kGlibc, error); }
const char* musl_words(int error) { return words_in(kMusl, error); }

std::string reason(int error) {
  const elf::Program* under_test = program_under_test();
  if (under_test == nullptr) return "<the wording of an unknown C library>";
  const bool glibc = under_test->library == elf::CLibrary::glibc;
  const Wording& wording = glibc ? kGlibc : kMusl;
  const char* library = glibc ? "glibc" : "musl";
  // An empty string here means the build did list this library's words.
  if (*wording.missing != '\0') {
    // Said once for each test, which fails all the same on every run of it.
    static const testing::TestInfo* told = nullptr;
    // Null outside a running test, where the failure is then added on every call.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test != nullptr && test == told) return std::string("<") + library + "'s words>";
    told = test;
    ADD_FAILURE() << "the program under test is linked with " << library
                  << ", whose words for errors this build could not list: " << wording.missing
                  << "; install it and build the tests again";
    // ADD_FAILURE does not stop the test, so the caller still needs a string; the angle brackets
    // mark it as a placeholder in later messages.
    return std::string("<") + library + "'s words>";
  }
  const char* words = words_in(wording, error);
  if (words != nullptr) return words;
  const std::string missing = std::string("no ") + library + " words for errno " +
                              std::to_string(error) + " (" + errno_name(error) + ")";
  ADD_FAILURE() << missing << ": the build lists each C library's words for 1 to " << kMaxErrno
                << " alone";
  return "<" + missing + ">";
}

std::string diagnostic(int error) { return expected::kDiagnosticLead + reason(error) + "\n"; }

}  // namespace suite
