// The watch itself, which every traced run of grade is held to, shown to see what it is there to
// see: coreutils' echo, dynamic and stripped as Debian ships it, reads argv[0] for its name, its
// environment for POSIXLY_CORRECT and its arguments, all after its C library's start-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "child/child.h"
#include "program/elf.h"
#include "suite/run.h"

namespace {

TEST(Watch, SeesAProgramReadItsArgumentsAndEnvironmentFromMainOn) {
  const std::string echo = "/bin/echo";
  ASSERT_EQ(access(echo.c_str(), X_OK), 0) << echo << " is needed (Debian: coreutils)";
  const elf::Program program = elf::read(echo);
  const child::Fd null = child::open_file("/dev/null", O_WRONLY);
  child::Options options;
  options.argv = {"echo", "word"};
  options.env = {"LC_ALL=C"};
  options.fds = {child::kAbsent, null.get(), null.get()};
  options.watch = child::watch_of(program);
  const child::Outcome outcome = child::run(echo, options);
  EXPECT_EQ(child::describe(outcome), suite::kExited0);
  const child::Outcome::Watched& watched = outcome.watched;
  EXPECT_TRUE(watched.at_main) << "never reached " << watched.main;
  for (const std::string slot : {"argv[0]", "argv[1]", "envp[0]"}) {
    bool seen = false;
    for (const std::string& touch : watched.touched) seen = seen || touch.rfind(slot + ",", 0) == 0;
    EXPECT_TRUE(seen) << slot << " was not seen read, watched from " << watched.main << ": "
                      << testing::PrintToString(watched.touched);
  }
}

// A constructor runs before main, once the C library's start-up is done: a stripped program's read
// of its environment there is seen in each turn of the places watched, from its first initialiser,
// which its ELF headers give without a symbol.
TEST(Watch, SeesAStrippedProgramReadItsEnvironmentInAConstructor) {
  const elf::Program program = elf::read(GRADE_WATCH_PROBE);
  ASSERT_FALSE(program.main) << GRADE_WATCH_PROBE << " should be stripped of its symbols";
  const child::Fd null = child::open_file("/dev/null", O_WRONLY);
  for (const auto& [turn, place] :
       {std::pair{0U, "envp[0], the slot"}, std::pair{1U, "envp[0]'s string, its first byte"}}) {
    SCOPED_TRACE(place);
    child::Options options;
    options.argv = {"/probe/watched"};
    options.env = {"LC_ALL=C"};
    options.fds = {child::kAbsent, null.get(), null.get()};
    options.watch = child::watch_of(program, turn);
    const child::Outcome outcome = child::run(GRADE_WATCH_PROBE, options);
    EXPECT_EQ(child::describe(outcome), suite::kExited0);
    const child::Outcome::Watched& watched = outcome.watched;
    EXPECT_TRUE(watched.at_main) << "never reached " << watched.main;
    EXPECT_EQ(watched.from.rfind("its ", 0), 0U)
        << "not watched from an initialiser: " << watched.from;
    ASSERT_EQ(watched.touched.size(), 1U) << testing::PrintToString(watched.touched);
    EXPECT_EQ(watched.touched[0].rfind(place, 0), 0U) << watched.touched[0];
  }
}

}  // namespace
