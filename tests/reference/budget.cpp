#include "reference/budget.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child/child.h"
#include "expected.h"
#include "program/elf.h"

namespace budget {

namespace {

struct Built {
  elf::Linkage linkage;
  const char* path;     // empty where it could not be built
  const char* problem;  // why not, with what to install
};

// The references this build made, one for each linkage, as its configure wrote them.
const Built kBuilt[] = {
#include "references.inc"
};

// The kernel sets a new program's first stack frame at random, up to 8 KiB below its arguments,
// which moves the pages of stack a run touches, and how many they are. Over 1,000 runs whose write
// failed, the static musl reference ended with 12 KiB of anonymous memory 31 times in 100, 16 KiB
// 48 times, 20 KiB 16 and 24 KiB 5; under setarch -R, with 12 every time. A figure taken from
// three runs was thus their least now and then, and a run of grade that drew a high one was held
// to it: so each figure is the most of this many runs.
constexpr int kMemoryRuns = 16;

constexpr long kPage = 4;          // KiB
constexpr long kCeiling = 262144;  // KiB: the highest limit tried, far above any C library's need

// What the kernel copies onto a new program's stack for it: its arguments and environment, their
// pointers and the auxiliary vector, in KiB as the pages they take.
long start_kib(const child::Options& options) {
  std::size_t bytes = 8 * (options.argv.size() + options.env.size() + 3) + 512;
  for (const std::string& text : options.argv) bytes += text.size() + 1;
  for (const std::string& text : options.env) bytes += text.size() + 1;
  return static_cast<long>((bytes + 4095) / 4096 * 4);
}

// A run of the reference as a row runs grade: named grade, with a TMPDIR of the same length, its
// stdout and stderr pipes that hold all it writes, and stdin /dev/null.
struct Run {
  bool delivered = false;
  child::Outcome outcome;
};

Run run_reference(const std::string& reference, child::Options options) {
  options.argv = {"grade"};
  options.env = {"TMPDIR=/tmp/grade-run-XXXXXX"};
  // A sanitizer's leak check cannot run under a tracer, and is no concern of the figures.
  options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const child::Fd in = child::open_file("/dev/null", O_RDONLY);
  auto out = child::make_pipe();
  auto err = child::make_pipe();
  options.fds = {in.get(), out.second.get(), err.second.get()};
  options.time_limit = std::chrono::milliseconds(10000);
  Run r;
  r.outcome = child::run(reference, options);
  out.second.reset();
  err.second.reset();
  const std::string said = child::drain(out.first.get(), std::chrono::milliseconds(1000));
  r.delivered = r.outcome.finished && WIFEXITED(r.outcome.status) &&
                WEXITSTATUS(r.outcome.status) == expected::kDelivered && said == expected::kReport;
  return r;
}

bool runs_at(const std::string& reference, int resource, long limit, int times) {
  child::Options options;
  const auto value = static_cast<unsigned long long>(limit);
  options.limits = {{resource, value, value}};
  for (int i = 0; i < times; ++i) {
    if (!run_reference(reference, options).delivered) return false;
  }
  return true;
}

// The least limit at which the reference delivers the line every time, in steps of 4 KiB (of one
// descriptor for RLIMIT_NOFILE): halved twice a try at each step, then raised until eight more
// runs all deliver, for a need that moves by a page with where the kernel places the stack; -1
// where it does not deliver even at the highest tried.
long least(const std::string& reference, int resource) {
  const bool files = resource == RLIMIT_NOFILE;
  const long step = files ? 1 : kPage;
  const long ceiling = files ? 1024 : kCeiling;
  const auto delivers = [&](long limit, int times) {
    return runs_at(reference, resource, files ? limit : limit * 1024, times);
  };
  if (!delivers(ceiling, 2)) return -1;
  if (files && delivers(0, 8)) return 0;
  long fails = 0;
  long runs = ceiling;
  while (runs - fails > step) {
    const long middle = (fails + runs) / 2 / step * step;
    (delivers(middle, 2) ? runs : fails) = middle;
  }
  while (runs < ceiling && !delivers(runs, 8)) runs += step;
  return runs;
}

std::string environment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string reference_of(elf::Linkage linkage) {
  for (const Built& built : kBuilt) {
    if (built.linkage != linkage) continue;
    if (*built.path != '\0') return built.path;
    throw std::runtime_error(std::string("grade is held to a reference of its linkage, ") +
                             elf::name(linkage) +
                             ", and this build could not make one: " + built.problem);
  }
  throw std::runtime_error(std::string("no reference of linkage ") + elf::name(linkage));
}

Figures measure(const std::string& reference) {
  Figures figures;
  figures.reference = reference;
  const elf::Program measured = elf::read(reference);
  child::Options memory;
  memory.measure_memory = true;
  // Watched as every traced run of grade is: each breakpoint puts a private copy of a page of
  // code in its place, and that copy is anonymous memory.
  if (!measured.sanitized) {
    memory.watch = child::watch_of(measured);
  }
  child::Options failing = memory;
  for (const long nr : {SYS_write, SYS_writev}) failing.faults.push_back({nr, 1, EIO});
  for (child::Options* options : {&memory, &failing}) {
    for (int i = 0; i < kMemoryRuns; ++i) {
      if (options->watch) options->watch->turn = static_cast<unsigned>(i);
      const Run r = run_reference(reference, *options);
      if (options == &memory && !r.delivered) {
        throw std::runtime_error("the reference " + reference +
                                 " does not deliver the line: " + child::describe(r.outcome));
      }
      // The watch is armed where the C library's start-up is over: a touch of what the program
      // was handed in a program of none of its own is the C library's, and would fail every run
      // of grade for it.
      if (!r.outcome.watched.touched.empty()) {
        throw std::runtime_error("the reference " + reference + " touched what it was handed, " +
                                 "watched from " + r.outcome.watched.from + ": " +
                                 r.outcome.watched.touched.front());
      }
      const long start = start_kib(*options);
      figures.anonymous_kib = std::max(figures.anonymous_kib, r.outcome.anonymous_rss_kib - start);
      figures.peak_kib = std::max(figures.peak_kib, r.outcome.peak_rss_kib - start);
    }
  }
  figures.stack_kib = least(reference, RLIMIT_STACK);
  figures.data_kib = least(reference, RLIMIT_DATA);
  figures.address_space_kib = least(reference, RLIMIT_AS);
  figures.files = least(reference, RLIMIT_NOFILE);
  return figures;
}

std::string to_text(const Figures& figures) {
  std::ostringstream text;
  text << "reference " << figures.reference << "\nanonymous_kib " << figures.anonymous_kib
       << "\npeak_kib " << figures.peak_kib << "\nstack_kib " << figures.stack_kib << "\ndata_kib "
       << figures.data_kib << "\naddress_space_kib " << figures.address_space_kib << "\nfiles "
       << figures.files << "\n";
  return text.str();
}

Figures from_text(const std::string& text) {
  std::map<std::string, std::string> values;
  Figures figures;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    values[line.substr(0, space)] = line.substr(space + 1);
  }
  const auto number = [&](const char* key) {
    const auto found = values.find(key);
    if (found == values.end()) throw std::runtime_error(std::string("no ") + key);
    return std::stol(found->second);
  };
  figures.reference = values["reference"];
  figures.anonymous_kib = number("anonymous_kib");
  figures.peak_kib = number("peak_kib");
  figures.stack_kib = number("stack_kib");
  figures.data_kib = number("data_kib");
  figures.address_space_kib = number("address_space_kib");
  figures.files = number("files");
  return figures;
}

const Figures& of(const elf::Program& program) {
  static std::map<elf::Linkage, Figures> known;
  const auto found = known.find(program.linkage);
  if (found != known.end()) return found->second;
  const std::string reference = reference_of(program.linkage);
  std::optional<Figures> figures;
  const std::string file = environment("GRADE_TEST_FIGURES");
  if (!file.empty()) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      throw std::runtime_error("the reference's figures, " + file +
                               " (GRADE_TEST_FIGURES), cannot be read: the fixture "
                               "reference_figures writes them, and runs before every test");
    }
    try {
      figures = from_text(text.str());
    } catch (const std::exception& e) {
      throw std::runtime_error("the reference's figures, " + file + ", are not whole: " + e.what());
    }
    // Another program's reference: GRADE_TEST_PROGRAM changed since the fixture ran.
    if (figures->reference != reference) figures.reset();
  }
  if (!figures) figures = measure(reference);
  return known.emplace(program.linkage, *figures).first->second;
}

long need(const Figures& figures, int resource) {
  switch (resource) {
    case RLIMIT_STACK:
      return figures.stack_kib;
    case RLIMIT_DATA:
      return figures.data_kib;
    case RLIMIT_AS:
      return figures.address_space_kib;
    case RLIMIT_NOFILE:
      return figures.files;
    default:
      throw std::logic_error("no need of the reference is measured under limit " +
                             std::to_string(resource));
  }
}

child::Limit at_need(const Figures& figures, int resource) {
  const long needed = need(figures, resource);
  // A descriptor more would be a file grade opens beyond its reference's: there is no margin.
  const auto limit = resource == RLIMIT_NOFILE
                         ? static_cast<unsigned long long>(needed)
                         : static_cast<unsigned long long>(needed + kMarginKiB) * 1024;
  return {resource, limit, limit};
}

bool leave_room(const Figures& figures, const std::vector<child::Limit>& limits) {
  for (const child::Limit& limit : limits) {
    // Where the reference never ran under this limit, no figure of it leaves room.
    if (need(figures, limit.resource) < 0 || limit.soft < at_need(figures, limit.resource).soft) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> overruns(const child::Outcome& outcome, const child::Options& options,
                                  const elf::Program& program) {
  std::vector<std::string> over;
  if (program.sanitized) return over;
  if (WIFEXITED(outcome.status) && (outcome.peak_rss_kib < 0 || outcome.anonymous_rss_kib < 0)) {
    over.emplace_back("the memory of a program that exited was not read");
  }
  const Figures& reference = of(program);
  const long start = start_kib(options);
  const std::string linkage = elf::name(program.linkage);
  const auto held = [&](const char* what, long used, long reference_kib) {
    const long budget = start + reference_kib + kMarginKiB;
    if (used <= budget) return;
    std::ostringstream said;
    said << linkage << " program's " << what << ", in KiB, is " << used << ", over its budget of "
         << budget << ": " << start << " for its arguments and environment, its reference's "
         << reference_kib << ", and the margin's " << kMarginKiB;
    over.push_back(said.str());
  };
  held("anonymous memory as it ended", outcome.anonymous_rss_kib, reference.anonymous_kib);
  if (program.linkage != elf::Linkage::dynamic) {
    held("peak resident memory", outcome.peak_rss_kib, reference.peak_kib);
  }
  return over;
}

}  // namespace budget
