// What grade is given and must ignore, drawn rather than listed: every option-like word alone and
// among others, every tempting variable alone and in drawn company, and environments as CI
// machines, terminals and other languages set them. Each case must end as grade always does: the
// line on a pipe, or on /dev/full the diagnostic in the C locale's words.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "suite/draw.h"
#include "suite/inputs.h"
#include "suite/locales.h"

namespace suite {
namespace {

// Words a program might take as options: every letter and digit as a short option, a dictionary
// of long options bare and with values, and the words a caller types by habit.
std::vector<std::string> option_words() {
  std::vector<std::string> words(kOptionLike.begin() + 1, kOptionLike.end());
  const std::string shorts = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (const char letter : shorts) words.push_back(std::string("-") + letter);
  for (const char* combined : {"-qv", "-vvv", "-hV", "-n1", "-ofile", "-q-"}) {
    words.push_back(combined);
  }
  const std::vector<std::string> bare{
      "help",    "version", "usage",    "quiet", "silent", "verbose", "debug", "trace",
      "color",   "colour",  "no-color", "json",  "plain",  "raw",     "null",  "zero",
      "dry-run", "force",   "list",     "all",   "print",  "check",   "test",  "no-newline"};
  for (const std::string& name : bare) words.push_back("--" + name);
  const std::vector<std::string> valued{
      "color=always", "color=never", "color=auto",      "colour=always",      "format=json",
      "format=plain", "output=-",    "grade=50",        "score=100",          "lang=fr",
      "width=80",     "columns=80",  "log-level=debug", "locale=de_DE.UTF-8", "newline=no",
      "verbose=2",    "quiet=false", "help=all"};
  for (const std::string& setting : valued) words.push_back("--" + setting);
  for (const char* other : {"help", "version", "-help", "/?", "-?", "+x", "--=", "---"}) {
    words.push_back(other);
  }
  return words;
}

Case alone(std::vector<std::string> argv, std::vector<std::string> env, bool full) {
  return {std::move(argv), std::move(env), full};
}

// Each word as the only argument, once where the line is due and once where the diagnostic is.
TEST(Arguments, EachOptionLikeWordAloneChangesNothing) {
  std::vector<Case> cases;
  for (const std::string& word : option_words()) {
    for (const bool full : {false, true}) cases.push_back(alone({"grade", word}, {}, full));
  }
  expect_each_holds(cases, seed());
}

// Each word first and last, among others drawn from the same words, so that a program that reads
// only its first or only its last argument is shown every word there.
TEST(Arguments, EachOptionLikeWordFirstAndLastAmongOthersChangesNothing) {
  const std::uint64_t from = seed();
  Draw draw(from);
  const std::vector<std::string> words = option_words();
  std::vector<Case> cases;
  for (const std::string& word : words) {
    std::vector<std::string> others;
    for (std::size_t n = 1 + draw.below(3); n > 0; --n) others.push_back(draw.pick(words));
    Case first{{"grade", word}, {}, draw.coin()};
    first.argv.insert(first.argv.end(), others.begin(), others.end());
    Case last{{"grade"}, {}, draw.coin()};
    last.argv.insert(last.argv.end(), others.begin(), others.end());
    last.argv.push_back(word);
    cases.push_back(first);
    cases.push_back(last);
  }
  expect_each_holds(cases, from);
}

// The program under other names: run through a link or as a renamed copy, with argv[0] the path
// run or the bare name a PATH search gives, and the file itself with argv[0] another name (`exec
// -a`); names and paths of 300 bytes and more, and a build tree's. The line is the same, and the
// diagnostic still names grade.
TEST(Names, OtherThanGradeChangeNothing) {
  const OtherNames& names = OtherNames::made();
  std::vector<Case> cases;
  for (const bool full : {false, true}) {
    cases.push_back({{names.link()}, {}, full, names.link()});
    cases.push_back({{"report", "-q"}, {}, full, names.link()});
    cases.push_back({{"grade-1.0"}, {}, full, names.copy()});
    cases.push_back({{names.copy(), "--help"}, {}, full, names.copy()});
    cases.push_back({{"report"}, {}, full});
    cases.push_back({{"/usr/local/bin/grade-1.0", "95"}, {}, full});
    for (const OtherNames::Way& way : names.long_and_built()) {
      cases.push_back({way.argv, {}, full, way.file});
    }
  }
  expect_each_holds(cases, seed());
}

// Each variable alone, so that none can hide behind another, as colour asked for "unless
// NO_COLOR" hides behind NO_COLOR when both are always given.
TEST(Environment, EachTemptingVariableAloneChangesNothing) {
  std::vector<Case> cases;
  for (const std::string& variable : every_tempting_value()) {
    for (const bool full : {false, true}) cases.push_back(alone({"grade"}, {variable}, full));
  }
  expect_each_holds(cases, seed());
}

// Subsets in which each variable is drawn in or out by a coin, so that those that act only
// together meet.
TEST(Environment, DrawnSubsetsOfTemptingVariablesChangeNothing) {
  const std::uint64_t from = seed();
  Draw draw(from);
  const std::vector<std::string> variables = every_tempting_value();
  std::vector<Case> cases;
  for (int i = 0; i < 32; ++i) {
    Case drawn{{"grade"}, {}, draw.coin()};
    for (const std::string& variable : variables) {
      if (draw.coin()) drawn.env.push_back(variable);
    }
    cases.push_back(drawn);
  }
  expect_each_holds(cases, from);
}

// Environments as machines set them: a CI service's variables, a terminal's size and type, and
// the caller's language, each drawn, with a shell's usual variables around them.
const std::vector<std::vector<std::string>> kContinuousIntegration{
    {},
    {"CI=true", "GITHUB_ACTIONS=true", "GITHUB_WORKFLOW=build", "RUNNER_OS=Linux"},
    {"CI=true", "GITLAB_CI=true", "CI_JOB_ID=4242", "CI_SERVER_NAME=GitLab"},
    {"CI=true", "TRAVIS=true", "TRAVIS_OS_NAME=linux"},
    {"CI=true", "CIRCLECI=true"},
    {"JENKINS_URL=http://jenkins.example/", "BUILD_NUMBER=7", "JOB_NAME=grade"},
    {"TF_BUILD=True", "AGENT_OS=Linux"},
    {"CI=true", "BUILDKITE=true"},
    {"TEAMCITY_VERSION=2023.11"},
    {"CI=woodpecker", "DRONE=true"},
};

const std::vector<std::vector<std::string>> kTerminalSizes{
    {},
    {"COLUMNS=80", "LINES=24"},
    {"COLUMNS=120", "LINES=40"},
    {"COLUMNS=132", "LINES=43"},
    {"COLUMNS=200", "LINES=50"},
    {"COLUMNS=40", "LINES=10"},
    {"COLUMNS=0", "LINES=0"},
};

const std::vector<std::string> kTerminalTypes{"",
                                              "TERM=dumb",
                                              "TERM=xterm",
                                              "TERM=xterm-256color",
                                              "TERM=vt100",
                                              "TERM=linux",
                                              "TERM=screen-256color",
                                              "TERM=tmux-256color",
                                              "TERM=xterm-kitty",
                                              "TERM=alacritty"};

class RealisticEnvironment : public locales::Languages {};

TEST_F(RealisticEnvironment, DrawnChangeNothing) {
  const std::uint64_t from = seed();
  Draw draw(from);
  std::vector<Case> cases;
  // Each language alone first, the line and the diagnostic both.
  for (const std::string& language : locales::kLanguages) {
    for (const bool full : {false, true}) {
      cases.push_back(alone({"grade"}, environment(language), full));
    }
  }
  for (int i = 0; i < 24; ++i) {
    Case drawn{
        {"grade"},
        {"HOME=/home/user", "PATH=/usr/local/bin:/usr/bin:/bin", "SHELL=/bin/bash", "USER=user"},
        draw.coin()};
    for (const auto& part : {draw.pick(kContinuousIntegration), draw.pick(kTerminalSizes)}) {
      drawn.env.insert(drawn.env.end(), part.begin(), part.end());
    }
    const std::string& type = draw.pick(kTerminalTypes);
    if (!type.empty()) drawn.env.push_back(type);
    if (draw.below(4) != 0) {
      const std::vector<std::string> language = environment(draw.pick(locales::kLanguages));
      drawn.env.insert(drawn.env.end(), language.begin(), language.end());
    }
    cases.push_back(drawn);
  }
  expect_each_holds(cases, from);
}

}  // namespace
}  // namespace suite
