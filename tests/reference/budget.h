// The reference and its figures (tests/reference/): the program grade is held to, what it takes
// where the tests run, and what grade may take beyond it.
//
// What grade may take beyond its reference: the one description of it. The reference
// (reference.cpp) puts the line out with grade's own calls of the same C library's stdio, built
// beside grade with the same compiler, flags and link as grade of that linkage. What it
// takes of memory and the least stack, data and address space it runs in depend on the C library,
// the kernel and the machine (a dynamic program maps the loader's cache of every installed
// library), so they are measured where the tests run, once per ctest run by the fixture
// `reference_figures`, and grade is held to them and one margin.
#pragma once

#include <string>
#include <vector>

#include "child/child.h"
#include "program/elf.h"

namespace budget {

// What grade may take beyond its reference, of each figure: four pages, half of the smallest
// buffer a change might add, so that a buffer of 32 KiB more, on its stack or in its data, is
// refused on every linkage.
inline constexpr long kMarginKiB = 16;

// The reference's figures, as measured where the tests run.
struct Figures {
  std::string reference;  // the program measured
  // The most of its anonymous and of its peak resident memory as it ended, over runs that deliver
  // the line and runs whose write fails and that say why, watched as grade's runs are, in KiB
  // above what the kernel copied onto its stack for it.
  long anonymous_kib = 0;
  long peak_kib = 0;
  // The least limit it ran at every time, each limit alone, found by halving to 4 KiB steps (to
  // one descriptor); -1 where it did not run even at the highest tried.
  long stack_kib = -1;
  long data_kib = -1;
  long address_space_kib = -1;
  long files = -1;  // RLIMIT_NOFILE: a dynamic program's loader opens its cache and libraries
};

// The reference of a linkage: the program built beside grade. Throws std::runtime_error saying
// what to install where this machine cannot build it.
std::string reference_of(elf::Linkage linkage);

// Measures a reference here and now.
Figures measure(const std::string& reference);

// Where the suite keeps the reference's runs under each condition for the rest of a ctest run:
// beside the figures, which the fixture removes with them as it starts.
inline std::string runs_beside(const std::string& figures) { return figures + ".runs"; }

// The figures as the fixture writes them and the tests read them.
std::string to_text(const Figures& figures);
Figures from_text(const std::string& text);

// The figures of the reference of the program's linkage: those the fixture wrote, in the file
// GRADE_TEST_FIGURES names, where they are that reference's; measured by this process otherwise,
// as when the suite is run outside ctest. Throws as reference_of does.
const Figures& of(const elf::Program& program);

// The reference's need of RLIMIT_STACK, RLIMIT_DATA or RLIMIT_AS in KiB, or of RLIMIT_NOFILE;
// throws std::logic_error for any other limit, whose need is not measured.
long need(const Figures& figures, int resource);

// The limit a row sets to run grade at its need: the reference's and the margin, and for
// RLIMIT_NOFILE the reference's alone, as grade opens no file.
child::Limit at_need(const Figures& figures, int resource);

// Whether every one of these limits leaves grade that much, so that it must deliver.
bool leave_room(const Figures& figures, const std::vector<child::Limit>& limits);

// Where a run's memory as it ended is over the reference's and the margin, each said in a sentence,
// where it is budgeted: the anonymous memory on every linkage, the peak on a static one (a dynamic
// program's is mostly the shared C library's pages, resident in a number that varies with the page
// cache). A sanitizer's runtime is no grade's, and unbudgeted. The suite reports them; the tracer
// and the budgets are GoogleTest's nowhere, so that the reference's figures are measured without
// it.
std::vector<std::string> overruns(const child::Outcome& outcome, const child::Options& options,
                                  const elf::Program& program);

}  // namespace budget
