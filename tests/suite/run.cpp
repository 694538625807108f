#include "suite/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child/child.h"
#include "contract/contract.h"
#include "program/elf.h"
#include "program/platform.h"
#include "reference/budget.h"
#include "suite/inputs.h"
#include "suite/sinks.h"

namespace suite {

std::string program() {
  const char* named = getenv("GRADE_TEST_PROGRAM");
  return named != nullptr && *named != '\0' ? named : GRADE_EXECUTABLE;
}

namespace {

// Why the program under test cannot be started, or empty: asked once, so that every run fails at
// once saying so, rather than after its child's set-up has failed and its sinks have drained.
const std::string& program_problem() {
  static const std::string problem = [] {
    const std::string path = program();
    struct stat status {};
    const std::string why = stat(path.c_str(), &status) != 0 ? std::strerror(errno)
                            : !S_ISREG(status.st_mode)       ? "not a regular file"
                            : access(path.c_str(), X_OK) != 0
                                ? std::string("not executable: ") + std::strerror(errno)
                                : "";
    if (why.empty()) return why;
    return "the program under test, " + path +
           (getenv("GRADE_TEST_PROGRAM") != nullptr ? " (GRADE_TEST_PROGRAM)" : "") +
           ", cannot be run: " + why;
  }();
  return problem;
}

}  // namespace

const elf::Program* program_under_test() {
  static const std::pair<std::optional<elf::Program>, std::string> read = [] {
    try {
      return std::make_pair(std::optional<elf::Program>(elf::read(program())), std::string());
    } catch (const elf::NotAProgram& e) {
      return std::make_pair(std::optional<elf::Program>(), std::string(e.what()));
    }
  }();
  if (!read.first) {
    ADD_FAILURE() << "the program under test: " << read.second;
    return nullptr;
  }
  return &*read.first;
}

namespace {

// What a caller can see of one of its open files, before and after grade.
struct Description {
  int flags = -1;
  off_t offset = -1;  // -1 where it cannot seek
  bool terminal = false;
  termios mode{};
  int queued = -1;  // typed-ahead input waiting on a terminal
};

Description description_of(int fd) {
  Description d;
  if (fd < 0) return d;
  d.flags = fcntl(fd, F_GETFL);
  d.offset = lseek(fd, 0, SEEK_CUR);
  d.terminal = tcgetattr(fd, &d.mode) == 0;
  if (d.terminal && ioctl(fd, FIONREAD, &d.queued) != 0) d.queued = -1;
  return d;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The bytes the traced program's writes to these descriptors reported written.
long long bytes_written(const std::vector<child::Call>& calls, const std::vector<int>& fds) {
  long long total = 0;
  for (const child::Call& call : calls) {
    const bool to_them =
        std::find(fds.begin(), fds.end(), static_cast<int>(call.args[0])) != fds.end();
    if (child::is_write(call.nr) && to_them && call.returned && call.result > 0) {
      total += call.result;
    }
  }
  return total;
}

// A stream's open file as grade leaves it: the same status flags (O_APPEND, O_NONBLOCK), an
// offset moved by exactly what was written through it, a terminal's modes and typed-ahead input
// untouched, and a named file still the same file under its name.
void expect_left_as_found(const char* stream, int fd, const Description& before,
                          std::optional<long long> written, const Sink& sink) {
  if (fd < 0) return;
  const Description after = description_of(fd);
  EXPECT_EQ(after.flags, before.flags) << stream << "'s status flags changed";
  if (before.offset >= 0 && written) {
    EXPECT_EQ(after.offset - before.offset, *written)
        << stream << "'s offset moved by other than the bytes written through it";
  }
  if (before.terminal) {
    EXPECT_TRUE(same_mode(after.mode, before.mode)) << stream << "'s terminal modes changed";
    EXPECT_EQ(after.queued, before.queued)
        << stream << "'s terminal lost typed-ahead input (read or flushed)";
  }
  if (sink.named) {
    struct stat by_name {};
    struct stat by_fd {};
    const bool found = stat(sink.named->path.c_str(), &by_name) == 0;
    EXPECT_TRUE(found && fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
                by_name.st_ino == by_fd.st_ino)
        << stream << "'s file is no longer the file under its name " << sink.named->path;
  }
}

// What arrived, with what the caller had around it checked and taken off.
std::string without_kept(const char* stream, const Sink& sink, std::string text) {
  const std::size_t kept = sink.kept_before.size() + sink.kept_after.size();
  const bool intact =
      text.size() >= kept && text.compare(0, sink.kept_before.size(), sink.kept_before) == 0 &&
      text.compare(text.size() - sink.kept_after.size(), std::string::npos, sink.kept_after) == 0;
  if (!intact) {
    ADD_FAILURE() << stream
                  << " lost what the caller had around the line: " << testing::PrintToString(text);
    return text;
  }
  return text.substr(sink.kept_before.size(), text.size() - kept);
}

// A directory of the run's own, removed at the end, with what is in it when asked.
class Directory {
 public:
  Directory() : path_(temp_dir() + "grade-run-XXXXXX") {
    if (mkdtemp(path_.data()) == nullptr) failed("mkdtemp " + path_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

 private:
  std::string path_;
};

// The name of the test now running, hashed the same on every build (FNV-1a), for what each test
// draws from it; none outside a test.
std::optional<std::uint32_t> test_name_hash() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return std::nullopt;
  std::uint32_t hash = 2166136261U;
  for (const char c : std::string(test->test_suite_name()) + "." + test->name()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  return hash;
}

// Which bytes a run's AT_RANDOM and getrandom carry: the kernel's, all zero or all ones. A
// program keyed on them (taking its stack canary's seed for a choice, say) is caught by the
// simplest patterns. Out of reach stay what a program does with truly random bytes, which no one
// run can show, and the processor's own rdrand and rdseed, which no tracer sees; /dev/urandom
// and the like are files, which the system-call contract keeps grade from opening. Each test has
// its own pattern, the same every time, drawn from its name, so the three are spread over the
// rows.
std::optional<unsigned char> random_pattern() {
  const std::optional<std::uint32_t> hash = test_name_hash();
  if (!hash) return std::nullopt;
  switch (*hash % 3) {
    case 0:
      return std::nullopt;
    case 1:
      return 0x00;
    default:
      return 0xff;
  }
}

}  // namespace

namespace {

// Which turn of the places handed to grade a run watches: the next of its test's, starting from
// one drawn from the test's name, so that the rows of a table take the turns by turns, and the
// runs of one row too.
unsigned watch_turn() {
  static unsigned runs = 0;
  return test_name_hash().value_or(0) + runs++;
}

// Whether a run's environment leaves TMPDIR unset, so that its temporary files would go to /tmp.
bool tmpdir_unset(const std::vector<std::string>& env) {
  return std::none_of(env.begin(), env.end(),
                      [](const std::string& entry) { return entry.rfind("TMPDIR=", 0) == 0; });
}

// Whether a launch's calls are recorded: a static program's always, where they are traced at all;
// a dynamic program's only where a fault or signal needs it, or where the launch asks.
bool calls_recorded(const Launch& launch, const elf::Program* under_test) {
  const child::Options& options = launch.options;
  const bool dynamic = under_test == nullptr || under_test->linkage == elf::Linkage::dynamic;
  return options.record_calls || (GRADE_TESTS_X86_64 && (!dynamic || launch.traced_when_dynamic)) ||
         !options.traced_faults.empty() || options.signal_in_call;
}

// The surroundings a launch is run in: drawn for it, TMPDIR unset only where its calls are seen.
Surroundings surroundings_for(const Launch& launch, const elf::Program* under_test) {
  if (!launch.surroundings_drawn) return {};
  return surroundings_of(launch.options.argv, launch.options.env,
                         calls_recorded(launch, under_test));
}

// The options grade is run with: the launch's, with its streams, its own working directory, the
// surroundings drawn for it (its own TMPDIR or none, and the rest), and the tracing that the
// contracts need.
child::Options options_for(const Launch& launch, const std::array<int, 3>& fds,
                           const std::string& cwd, const std::string& tmp,
                           const elf::Program* under_test) {
  child::Options options = launch.options;
  const std::vector<std::string> surroundings =
      surroundings_for(launch, under_test).environment(cwd, tmp);
  options.env.insert(options.env.end(), surroundings.begin(), surroundings.end());
  options.cwd = cwd;
  options.fds = fds;
  const bool dynamic = under_test == nullptr || under_test->linkage == elf::Linkage::dynamic;
  const bool sanitized = under_test == nullptr || under_test->sanitized;
  options.record_calls = calls_recorded(launch, under_test);
  // A sanitizer's leak check stops the program's threads with ptrace, which a traced program
  // cannot, and it then fails the run; it is checked on every run that is not traced.
  if (dynamic && options.record_calls) options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  if (GRADE_TESTS_X86_64 && options.record_calls) {
    // Without the vDSO every clock read is a system call, which the contract refuses.
    options.start.hide_vdso = true;
    if (!options.start.random_byte) options.start.random_byte = random_pattern();
  }
  // Tracing only as far as the end, where the peak is read, costs no stop in between.
  options.measure_memory = GRADE_TESTS_X86_64 && !sanitized;
  // The processor's counter is a clock too. Only a static program is given this: the dynamic
  // loader reads it in its own start-up, and dies of it.
  options.tsc_faults = options.tsc_faults || (GRADE_TESTS_X86_64 && !dynamic);
  // Every traced run is watched, which costs a breakpoint's stop. A sanitizer's runtime is no
  // grade's: it reads the environment for its own options whenever it likes.
  if (GRADE_TESTS_X86_64 && !sanitized) {
    options.watch = child::watch_of(*under_test);
  }
  return options;
}

void check_memory(const child::Options& options, const child::Outcome& o,
                  const elf::Program* under_test) {
  if (options.measure_memory && under_test != nullptr) {
    for (const std::string& overrun : budget::overruns(o, options, *under_test)) {
      ADD_FAILURE() << overrun;
    }
  }
}

std::string condition_of(const Launch& launch);

// The launch as the suite's processes share the reference's runs of it: without a caller's
// arguments and environment or the surroundings drawn for the run, and with every fault's error
// EIO, which changes only the words a failure is told in.
Launch bare(Launch launch) {
  launch.options.argv = {"grade"};
  launch.options.env.clear();
  launch.surroundings_drawn = false;
  for (child::FilteredFault& fault : launch.options.faults) fault.error = EIO;
  for (child::TracedFault& fault : launch.options.traced_faults) {
    if (fault.error != 0) fault.error = EIO;
  }
  return launch;
}

// The system calls grade may make, and the order of its own steps: any call besides its steps,
// a clock read among them, only where the reference makes it too, run under the same conditions:
// the streams, faults, signals, limits and start. A run is first held to the reference's run of
// its bare launch, which the suite's processes share; where that finds fault, to its run of the
// very launch, whose arguments, environment and errors may change what the C library does (a
// loader's LD_ variables, malloc's tunables, the words of an error), and that verdict holds.
void check_calls(const Launch& launch, const child::Options& options, const child::Outcome& outcome,
                 const elf::Program* under_test) {
  if (!options.record_calls || under_test == nullptr) return;
  const auto judged = [&](const Result& reference) {
    std::vector<std::string> found =
        contract::refused(outcome.calls, *under_test, reference.outcome.calls);
    if (!found.empty()) {
      found.insert(found.begin(), elf::name(under_test->linkage) +
                                      std::string(" program made calls outside its contract:"));
    }
    std::vector<std::string> departed =
        contract::out_of_sequence(outcome, *under_test, kReport, reference.outcome);
    if (!departed.empty()) {
      found.push_back("grade's own steps depart from every shape a run may take:");
      found.insert(found.end(), departed.begin(), departed.end());
    }
    return found;
  };
  std::vector<std::string> found = judged(reference_run(bare(launch)));
  if (!found.empty() && condition_of(bare(launch)) != condition_of(launch)) {
    found = judged(reference_run(launch));
  }
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

// grade reads none of its arguments, environment or auxiliary vector once its C library's
// start-up is over. Its own statuses, 0 and 1, only main gives, so a watch never armed at main in
// a run that ended in one did not happen, and fails the run as well; a loader or start-up that
// gives up (127 from a dynamic loader that cannot map its libraries, say) never reached main.
void check_watch(const child::Options& options, const child::Outcome& outcome) {
  if (!options.watch) return;
  const child::Outcome::Watched& watched = outcome.watched;
  EXPECT_TRUE(watched.touched.empty())
      << "grade touched what it was handed, once its C library's start-up was over (watched from "
      << watched.from << "):\n  " << testing::PrintToString(watched.touched);
  if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) <= 1) {
    EXPECT_TRUE(watched.at_main) << "grade " << child::describe(outcome)
                                 << " without reaching main (" << watched.main
                                 << "), so argv[0], envp[0] and auxv[0] went unwatched";
  }
}

void check_group_and_session(const child::Outcome& outcome) {
  EXPECT_EQ(outcome.group, getpgrp()) << "grade ended in a process group of its own";
  EXPECT_EQ(outcome.session, getsid(0)) << "grade ended in a session of its own";
}

// Every open file grade was given is left as it was found, its offset moved by what grade wrote
// through it, where its calls were seen.
struct Streams {
  Streams(Sink in_, Sink out_, Sink err_, bool err_is_out_)
      : in(std::move(in_)), out(std::move(out_)), err(std::move(err_)), err_is_out(err_is_out_) {}

  Sink in;
  Sink out;
  Sink err;
  bool err_is_out;
  Description in_before;
  Description out_before;
  Description err_before;

  void note_before() {
    in_before = description_of(in.child.get());
    out_before = description_of(out.child.get());
    err_before = description_of(err.child.get());
  }

  void check_left_as_found(const child::Options& options, const std::vector<child::Call>& calls) {
    const std::optional<long long> unknown;
    const auto written = [&](std::vector<int> fds) {
      return options.record_calls ? std::optional<long long>(bytes_written(calls, fds)) : unknown;
    };
    expect_left_as_found("stdin", in.child.get(), in_before, written({0}), in);
    expect_left_as_found("stdout", out.child.get(), out_before,
                         written(err_is_out ? std::vector<int>{1, 2} : std::vector{1}), out);
    expect_left_as_found("stderr", err.child.get(), err_before, written({2}), err);
  }

  // The child's ends of the streams, ours to close once it has ended, so that reading back meets
  // end of file.
  void close_child_ends() {
    in.child.reset();
    out.child.reset();
    err.child.reset();
  }

  // The caller writes on, and then our copies of the child's ends go, and what arrived is read.
  void read_back(Result& result) {
    if (out.child.get() >= 0) out.after_run(out.child.get());
    if (err.child.get() >= 0) err.after_run(err.child.get());
    close_child_ends();
    result.in = in.read_back(in.ours.get());
    result.out = without_kept("stdout", out, out.read_back(out.ours.get()));
    result.err = without_kept("stderr", err, err.read_back(err.ours.get()));
  }
};

// Whether a call that returned made the name it was given, where it was a file's, a directory's
// or a link's: the creating opens, mkdir, mknod and symlink.
bool made_a_name(const child::Call& call) {
  if (!call.returned || call.result < 0) return false;
  switch (call.nr) {
    case SYS_open:
      return (call.args[1] & O_CREAT) != 0;
    case SYS_openat:
      return (call.args[2] & O_CREAT) != 0;
    case SYS_creat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_mknod:
    case SYS_mknodat:
    case SYS_symlink:
    case SYS_symlinkat:
      return true;
    default:
      return false;
  }
}

// grade's working directory, HOME where HOME names it, and its TMPDIR are its own and empty, and
// are left so; the directory made for TMPDIR stays empty where TMPDIR is unset too. /tmp is shared
// with every other process on the machine, so it is the system-call contract that keeps grade out
// of it; where TMPDIR is unset, which only a run whose calls are recorded is, /tmp is where its
// temporary files go, and the names its calls made there must be gone when it ends.
void check_nothing_left(const Directory& cwd, const Directory& tmp, const child::Options& options,
                        const std::vector<child::Call>& calls) {
  EXPECT_EQ(cwd.entries(), std::vector<std::string>()) << "left in its working directory";
  EXPECT_EQ(tmp.entries(), std::vector<std::string>())
      << "left in its TMPDIR, the directory made for it";
  if (!tmpdir_unset(options.env)) return;
  const std::string shared = std::string(P_tmpdir) + "/";
  std::vector<std::string> left;
  for (const child::Call& call : calls) {
    struct stat status {};
    if (made_a_name(call) && call.path.rfind(shared, 0) == 0 &&
        lstat(call.path.c_str(), &status) == 0) {
      left.push_back(child::describe(call));
    }
  }
  EXPECT_EQ(left, std::vector<std::string>())
      << "left in " << P_tmpdir << ", where its temporary files go with TMPDIR unset";
}

// A kind of stream as the suite's processes all name it: where its function lies in the suite's
// code, which is loaded at another address in each.
long long place(MakeSink make) {
  return static_cast<long long>(reinterpret_cast<std::uintptr_t>(make) -
                                reinterpret_cast<std::uintptr_t>(&pipe_sink));
}

// What of a launch can change what a program asks of the kernel, or how it ends: all of it but
// the file run, and the random pattern and the surroundings it is given.
std::string condition_of(const Launch& launch) {
  const child::Options& o = launch.options;
  // Every field of the options, named, so that one added to them does not build until it is
  // placed here: in the key, or left out as what the run's own set-up gives (its descriptors and
  // directory) or as the watch and its measures, which change nothing the program does.
  [[maybe_unused]] const auto& [argv, env, fds, cwd, ignored_signals, limits, faults, traced_faults,
                                signal_in_call, record_calls, start, measure_memory, tsc_faults,
                                watch, time_limit] = o;
  std::ostringstream key;
  const auto texts = [&key](const char* name, const std::vector<std::string>& all) {
    key << name << all.size();
    for (const std::string& text : all) key << ':' << text.size() << ':' << text;
    key << ';';
  };
  texts("argv", o.argv);
  texts("env", o.env);
  key << "ignored";
  for (const int signal : o.ignored_signals) key << ':' << signal;
  key << ";limits";
  for (const child::Limit& limit : o.limits) {
    key << ':' << limit.resource << ',' << limit.soft << ',' << limit.hard;
  }
  key << ";faults";
  for (const child::FilteredFault& fault : o.faults) {
    key << ':' << fault.syscall << ',' << fault.fd << ',' << fault.error;
  }
  key << ";traced";
  for (const child::TracedFault& fault : o.traced_faults) {
    key << ':' << fault.fd << ',' << fault.error << ',' << fault.runs << ',' << fault.times << ','
        << fault.short_to;
    for (const long nr : fault.syscalls) key << ',' << nr;
  }
  if (o.signal_in_call) {
    key << ";signal:" << o.signal_in_call->signal << ',' << o.signal_in_call->fd;
    for (const long nr : o.signal_in_call->syscalls) key << ',' << nr;
  }
  const std::optional<unsigned char> random =
      o.start.random_byte ? o.start.random_byte : random_pattern();
  key << ";start:" << o.start.hide_vdso << o.start.secure << ',' << (random ? *random + 1 : 0)
      << ";record:" << o.record_calls << ";tsc:" << o.tsc_faults << ";time:" << o.time_limit.count()
      << ";streams:" << place(launch.stdin_from) << ',' << place(launch.stdout_to) << ','
      << place(launch.stderr_to) << ',' << launch.stderr_to_stdout
      << ";traced_when_dynamic:" << launch.traced_when_dynamic
      << ",drawn:" << launch.surroundings_drawn
      << ";surroundings:" << surroundings_for(launch, program_under_test()).described();
  return key.str();
}

// Results kept as text, for the suite's other processes.
void put(std::ostream& out, const std::string& text) { out << text.size() << ' ' << text; }

std::string take(std::istream& in) {
  std::size_t size = 0;
  if (!(in >> size) || in.get() != ' ') throw std::runtime_error("cut short");
  std::string text(size, '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(size)))
    throw std::runtime_error("cut short");
  return text;
}

std::string to_text(const Result& result) {
  std::ostringstream out;
  const child::Outcome& o = result.outcome;
  out << o.finished << ' ' << o.status << ' ' << o.calls.size() << '\n';
  for (const child::Call& call : o.calls) {
    out << call.nr << ' ' << call.returned << ' ' << call.result;
    for (const unsigned long long arg : call.args) out << ' ' << arg;
    out << ' ';
    put(out, call.path);
    out << ' ';
    put(out, call.written);
    out << '\n';
  }
  put(out, result.in);
  put(out, result.out);
  put(out, result.err);
  return out.str();
}

Result from_text(const std::string& text) {
  std::istringstream in(text);
  Result result;
  child::Outcome& o = result.outcome;
  std::size_t calls = 0;
  in >> o.finished >> o.status >> calls;
  for (std::size_t i = 0; i < calls && in; ++i) {
    child::Call call;
    in >> call.nr >> call.returned >> call.result;
    for (unsigned long long& arg : call.args) in >> arg;
    in.get();
    call.path = take(in);
    in.get();
    call.written = take(in);
    o.calls.push_back(std::move(call));
  }
  if (!in) throw std::runtime_error("cut short");
  in.get();
  result.in = take(in);
  result.out = take(in);
  result.err = take(in);
  return result;
}

// Where the reference's runs are kept for the rest of a ctest run: beside the figures that its
// fixture writes, and removes with them as it starts; nowhere outside ctest.
std::string kept_runs() {
  const char* figures = getenv("GRADE_TEST_FIGURES");
  return figures != nullptr && *figures != '\0' ? budget::runs_beside(figures) : "";
}

std::optional<Result> kept_run(const std::string& dir, const std::string& key) {
  std::ifstream in(dir + "/" + std::to_string(std::hash<std::string>{}(key)), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    std::istringstream whole(text);
    // Another condition of the same hash is run again.
    if (take(whole) != key) return std::nullopt;
    return from_text(text.substr(static_cast<std::size_t>(whole.tellg())));
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

void keep_run(const std::string& dir, const std::string& key, const Result& result) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const std::string path = dir + "/" + std::to_string(std::hash<std::string>{}(key));
  // Written whole under a name of its own first, so that a process beside this one never reads
  // half of it.
  const std::string part = path + "." + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary);
    put(out, key);
    out << to_text(result);
  }
  if (rename(part.c_str(), path.c_str()) != 0) std::filesystem::remove(part, ignored);
}

}  // namespace

const Result& reference_run(const Launch& launch) {
  const elf::Program* under_test = program_under_test();
  if (under_test == nullptr) throw std::runtime_error("the program under test cannot be read");
  // Once a condition in each test's process: a row's runs share most of theirs.
  static std::map<std::string, Result> known;
  const std::string reference = budget::reference_of(under_test->linkage);
  const std::string key = reference + ";" + condition_of(launch);
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  const std::string dir = kept_runs();
  if (!dir.empty()) {
    std::optional<Result> kept = kept_run(dir, key);
    if (kept) return known.emplace(key, std::move(*kept)).first->second;
  }
  Streams streams{launch.stdin_from(), launch.stdout_to(),
                  launch.stderr_to_stdout ? Sink{} : launch.stderr_to(), launch.stderr_to_stdout};
  const Directory cwd;
  const Directory tmp;
  const int err_fd = launch.stderr_to_stdout ? streams.out.child.get() : streams.err.child.get();
  child::Options options =
      options_for(launch, {streams.in.child.get(), streams.out.child.get(), err_fd}, cwd.path(),
                  tmp.path(), under_test);
  // What it asks of the kernel is all that is wanted of it, beside how it ends and what it says.
  options.watch.reset();
  options.measure_memory = false;
  Result result;
  try {
    result.outcome = child::run(reference, options);
  } catch (...) {
    streams.close_child_ends();
    throw;
  }
  streams.read_back(result);
  if (!dir.empty()) keep_run(dir, key, result);
  return known.emplace(key, std::move(result)).first->second;
}

// Runs grade as the launch says and checks the contracts that hold on every run.
Result run_grade(const Launch& launch) {
  if (!program_problem().empty()) throw std::runtime_error(program_problem());
  Streams streams{launch.stdin_from(), launch.stdout_to(),
                  launch.stderr_to_stdout ? Sink{} : launch.stderr_to(), launch.stderr_to_stdout};
  const Directory cwd;
  const Directory tmp;
  // A sink with no descriptor of its own (closed) leaves that stream closed in the child.
  static_assert(child::kAbsent == -1, "Fd holds -1 when it holds nothing");
  const int err_fd = launch.stderr_to_stdout ? streams.out.child.get() : streams.err.child.get();
  const elf::Program* under_test = program_under_test();
  child::Options options =
      options_for(launch, {streams.in.child.get(), streams.out.child.get(), err_fd}, cwd.path(),
                  tmp.path(), under_test);
  // Only grade's own runs take turns, so that a reference's run between two leaves them as they go.
  if (options.watch) options.watch->turn = watch_turn();

  streams.note_before();
  Result result;
  try {
    result.outcome = child::run(launch.file.empty() ? program() : launch.file, options);
  } catch (...) {
    // The child never ran, or ran out of sight: the sinks' readers must meet end of file now,
    // not at their time limit, as the exception ends the test.
    streams.close_child_ends();
    throw;
  }
  check_memory(options, result.outcome, under_test);
  check_calls(launch, options, result.outcome, under_test);
  check_watch(options, result.outcome);
  check_group_and_session(result.outcome);
  streams.check_left_as_found(options, result.outcome.calls);
  check_nothing_left(cwd, tmp, options, result.outcome.calls);
  streams.read_back(result);
  return result;
}

}  // namespace suite
