// reference_figures FILE [PROGRAM]: measures the reference of the program under test's linkage
// (this build's grade, or the one GRADE_TEST_PROGRAM names) and writes its figures to FILE, for
// every test of the ctest run that follows to read. ctest runs it first, as the fixture
// `reference_figures`. With PROGRAM, it measures that program the same way instead, grade itself
// say, for the figures bench/README.md sets beside the reference's.

#include <stdio.h>
#include <stdlib.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "program/elf.h"
#include "reference/budget.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: reference_figures FILE [PROGRAM]\n");
    return 2;
  }
  remove(argv[1]);
  std::error_code ignored;
  std::filesystem::remove_all(budget::runs_beside(argv[1]), ignored);
  try {
    const char* named = getenv("GRADE_TEST_PROGRAM");
    const std::string program = named != nullptr && *named != '\0' ? named : GRADE_EXECUTABLE;
    const budget::Figures figures = budget::measure(
        argc == 3 ? std::string(argv[2]) : budget::reference_of(elf::read(program).linkage));
    // Written whole under another name first, so that a test never reads half of it.
    const std::string part = std::string(argv[1]) + ".part";
    std::ofstream(part) << budget::to_text(figures);
    if (rename(part.c_str(), argv[1]) != 0) {
      perror(argv[1]);
      return 1;
    }
    printf("%s", budget::to_text(figures).c_str());
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "reference_figures: %s\n", e.what());
    return 1;
  }
}
