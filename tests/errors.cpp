/*
 * Turns an error number into its name, a C library's words for it, and the full diagnostic line
 * expected of the program under test. The names and words come from tables in errno_table.inc,
 * which is included after the types its entries use. The path runs from diagnostic through reason,
 * which picks the table by the library read from the program's ELF headers. Where no words can be
 * had, a placeholder in angle brackets takes their place, so callers still get a string.
 */
#include "errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "elf.h"
#include "run.h"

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
  // Empty when the words were listed; otherwise reason quotes it in the test's failure.
  const char* missing;
  std::vector<ErrorWords> words;
};

#include "errno_table.inc"

const char* words_in(const Wording& wording, int error) {
  const auto found = std::find_if(wording.words.begin(), wording.words.end(),
                                  [error](const ErrorWords& w) { return w.error == error; });
  return found == wording.words.end() ? nullptr : found->words;
}

}  // namespace

// The list is built on the first call and kept, so the reference stays valid for later callers.
const std::vector<int>& every_errno() {
  static const std::vector<int> numbers = [] {
    std::vector<int> listed;
    for (const ErrorName& named : kNamed) listed.push_back(named.error);
    return listed;
  }();
  return numbers;
}

std::string errno_name(int error) {
  for (const ErrorName& named : kNamed) {
    if (named.error == error) return named.name;
  }
  return "errno_" + std::to_string(error);
}

const char* glibc_words(int error) { return words_in(kGlibc, error); }
const char* musl_words(int error) { return words_in(kMusl, error); }

std::string reason(int error) {
  const elf::Program* under_test = program_under_test();
  // Without a program there is no library to choose, and the placeholder is returned with no
  // failure added here.
  if (under_test == nullptr) return "<the wording of an unknown C library>";
  const bool glibc = under_test->library == elf::CLibrary::glibc;
  const Wording& wording = glibc ? kGlibc : kMusl;
  const char* library = glibc ? "glibc" : "musl";
  if (*wording.missing != '\0') {
    // Said once for each test, which fails all the same on every run of it.
    static const testing::TestInfo* told = nullptr;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test != nullptr && test == told) return std::string("<") + library + "'s words>";
    told = test;
    ADD_FAILURE() << "the program under test is linked with " << library
                  << ", whose words for errors this build could not list: " << wording.missing
                  << "; install it and build the tests again";
    return std::string("<") + library + "'s words>";
  }
  const char* words = words_in(wording, error);
  // Null means that the table was listed but lacks this number, which fails the test below with
  // both the number and its name.
  if (words != nullptr) return words;
  const std::string missing = std::string("no ") + library + " words for errno " +
                              std::to_string(error) + " (" + errno_name(error) + ")";
  ADD_FAILURE() << missing << ", which the kernel's headers do not define";
  return "<" + missing + ">";
}

std::string diagnostic(int error) { return "grade: write error: " + reason(error) + "\n"; }

}  // namespace suite
