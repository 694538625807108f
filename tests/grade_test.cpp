// Black-box tests: grade is run as a child with its streams, arguments and environment set here,
// and judged only by the bytes it writes and how it ends. The program is the one this build made,
// or, with GRADE_TEST_PROGRAM in the environment, the one it names, such as an installed grade.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "spawn.h"

namespace {

using spawn::Fd;

const char kReport[] = "Bad Data\n";
const std::string kExited0 = "exited with status 0";
const std::string kExited1 = "exited with status 1";
const std::string kKilledBySigpipe = "killed by signal 13 (Broken pipe)";

std::string program() {
  const char* named = getenv("GRADE_TEST_PROGRAM");
  return named != nullptr && *named != '\0' ? named : GRADE_EXECUTABLE;
}

// --- which C library's words the diagnostic uses -----------------------------------------------

enum class CLibrary { glibc, musl };

// Told from the program's ELF headers, not from what it prints: a dynamic program names its
// loader, and a static glibc program carries glibc's ABI tag note, which musl's start files lack.
CLibrary c_library_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (image.size() < sizeof header) throw std::runtime_error(path + " is not an ELF program");
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error(path + " is not a 64-bit ELF program");
  }
  bool abi_tag = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + std::size_t{i} * header.e_phentsize;
    if (at + sizeof segment > image.size()) break;
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_offset + segment.p_filesz > image.size()) continue;
    const char* bytes = image.data() + segment.p_offset;
    if (segment.p_type == PT_INTERP) {
      const std::string loader(bytes, strnlen(bytes, segment.p_filesz));
      return loader.find("ld-musl") != std::string::npos ? CLibrary::musl : CLibrary::glibc;
    }
    if (segment.p_type != PT_NOTE) continue;
    for (std::size_t n = 0; n + sizeof(Elf64_Nhdr) <= segment.p_filesz;) {
      Elf64_Nhdr note;
      std::memcpy(&note, bytes + n, sizeof note);
      const std::size_t name_at = n + sizeof note;
      if (note.n_type == NT_GNU_ABI_TAG && note.n_namesz == 4 && name_at + 4 <= segment.p_filesz &&
          std::memcmp(bytes + name_at, "GNU", 4) == 0) {
        abi_tag = true;
      }
      n = name_at + ((note.n_namesz + 3) & ~3U) + ((note.n_descsz + 3) & ~3U);
    }
  }
  return abi_tag ? CLibrary::glibc : CLibrary::musl;
}

// The C locale's description of an error, as each C library words it.
std::string reason(int error) {
  static const CLibrary library = c_library_of(program());
  static const std::map<int, std::pair<const char*, const char*>> words{
      {EIO, {"Input/output error", "I/O error"}},
      {EDQUOT, {"Disk quota exceeded", "Quota exceeded"}},
      {ENOSPC, {"No space left on device", "No space left on device"}},
      {EBADF, {"Bad file descriptor", "Bad file descriptor"}},
      {EPIPE, {"Broken pipe", "Broken pipe"}},
      {EINTR, {"Interrupted system call", "Interrupted system call"}},
  };
  const auto& both = words.at(error);
  return library == CLibrary::glibc ? both.first : both.second;
}

std::string diagnostic(int error) { return "grade: write error: " + reason(error) + "\n"; }

// --- where standard output goes ----------------------------------------------------------------

// The descriptor the child is given as its standard output, and how this process reads back what
// arrived there; a place a write to fails has nothing to read back.
struct Sink {
  Fd child;
  Fd ours;
  std::function<std::string(int)> read_back = [](int) { return std::string(); };
};

Sink pipe_sink() {
  auto [r, w] = spawn::make_pipe();
  return {std::move(w), std::move(r), [](int fd) { return spawn::drain(fd); }};
}

// A packet-mode pipe keeps each write a packet of its own, as a reader sharing a pipe with other
// writers sees them: a line written in pieces arrives here with the seams marked.
Sink packet_pipe_sink() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_DIRECT) != 0) throw std::runtime_error("pipe2(O_DIRECT) failed");
  return {Fd(ends[1]), Fd(ends[0]), [](int fd) {
            std::string packets;
            for (bool first = true;; first = false) {
              const std::string packet = spawn::drain_once(fd);
              if (packet.empty()) return packets;
              packets += (first ? "" : "<next write>") + packet;
            }
          }};
}

Sink file_sink() {
  std::string path = testing::TempDir() + "grade-out-XXXXXX";
  Fd fd(mkostemp(path.data(), O_CLOEXEC));
  if (fd.get() < 0) throw std::runtime_error("mkostemp failed");
  unlink(path.c_str());
  Fd reader(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  return {std::move(fd), std::move(reader), [](int fd) {
            lseek(fd, 0, SEEK_SET);
            return spawn::drain(fd);
          }};
}

// Raw mode, because a terminal in its default mode turns the newline into CR LF by itself.
Sink terminal_sink() {
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  Fd slave = spawn::open_file(ptsname(master.get()), O_RDWR | O_NOCTTY);
  termios mode{};
  if (tcgetattr(slave.get(), &mode) != 0) throw std::runtime_error("tcgetattr failed");
  cfmakeraw(&mode);
  if (tcsetattr(slave.get(), TCSANOW, &mode) != 0) throw std::runtime_error("tcsetattr failed");
  return {std::move(slave), std::move(master), [](int fd) { return spawn::drain(fd); }};
}

Sink socket_sink() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  return {Fd(ends[1]), Fd(ends[0]), [](int fd) { return spawn::drain(fd); }};
}

// Places a write to fails, each for its own reason.
Sink full_device() { return {spawn::open_file("/dev/full", O_WRONLY), Fd()}; }
Sink closed() { return {Fd(), Fd()}; }
Sink read_only() { return {spawn::open_file("/dev/null", O_RDONLY), Fd()}; }
Sink reader_gone() { return {spawn::make_pipe().second, Fd()}; }

struct Place {
  const char* name;
  Sink (*make)();
};

struct Result {
  spawn::Outcome outcome;
  std::string out;
  std::string err;
};

struct Launch {
  std::vector<std::string> argv{"grade"};
  std::vector<std::string> env;
  Sink (*stdout_to)() = pipe_sink;
  bool ignore_sigpipe = false;
  std::vector<spawn::Fault> faults;
};

// Runs grade with stdin from /dev/null, stdout into the sink and stderr into a pipe.
Result run_grade(const Launch& launch) {
  Fd in = spawn::open_file("/dev/null", O_RDONLY);
  Sink sink = launch.stdout_to();
  auto [err_r, err_w] = spawn::make_pipe();
  spawn::Options options;
  options.argv = launch.argv;
  options.env = launch.env;
  options.fds = {in.get(), sink.child.get(), err_w.get()};
  options.ignore_sigpipe = launch.ignore_sigpipe;
  options.faults = launch.faults;
  Result result;
  result.outcome = spawn::run(program(), options);
  // Our copies of the child's ends go, so that reading back meets end of file.
  sink.child.reset();
  err_w.reset();
  result.out = sink.read_back(sink.ours.get());
  result.err = spawn::drain(err_r.get());
  return result;
}

std::string place_name(const testing::TestParamInfo<Place>& info) { return info.param.name; }

// --- where the report goes ---------------------------------------------------------------------

class OutputTo : public testing::TestWithParam<Place> {};

TEST_P(OutputTo, IsExactlyTheReportLineInOneWriteAndNothingOnStderr) {
  Launch launch;
  launch.stdout_to = GetParam().make;
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sinks, OutputTo,
                         testing::Values(Place{"pipe", pipe_sink},
                                         Place{"packet_pipe", packet_pipe_sink},
                                         Place{"file", file_sink}, Place{"terminal", terminal_sink},
                                         Place{"socket", socket_sink}),
                         place_name);

// --- what it is given and must ignore ----------------------------------------------------------

struct InputCase {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

std::vector<InputCase> input_cases() {
  std::vector<std::string> many{"grade"};
  for (int i = 0; i < 5000; ++i) many.push_back("arg" + std::to_string(i));
  std::vector<std::string> crowded;
  for (int i = 0; i < 2000; ++i) crowded.push_back("VAR" + std::to_string(i) + "=value");
  crowded.push_back("BIG=" + std::string(100000, 'x'));

  return {
      {"no_argv_at_all", {}, {}},
      {"empty_argument", {"grade", ""}, {}},
      {"option_like", {"grade", "--help", "--version", "-h", "-V", "-", "--", "-x"}, {}},
      {"other_grades", {"grade", "100", "-1", "0", "2147483648", "abc"}, {}},
      {"report_like_text", {"grade", "Bad Data", "Good Data\n", "\n"}, {}},
      {"shell_metacharacters", {"grade", "$(false)", "; exit 3", "|", ">/dev/null", "*"}, {}},
      {"not_utf8", {"grade", "\xff\xfe\x80", "caf\xe9"}, {}},
      {"other_argv0", {"/nonexistent/some-other-name"}, {}},
      {"many_arguments", many, {}},
      {"one_long_argument", {"grade", std::string(100000, 'a')}, {}},
      {"c_locale", {"grade"}, {"LANG=C", "LC_ALL=C"}},
      {"shell_like_environment",
       {"grade"},
       {"PATH=/nonexistent", "HOME=/nonexistent", "TERM=dumb", "COLUMNS=3", "POSIXLY_CORRECT=1"}},
      {"grade_named_variables", {"grade"}, {"GRADE=50", "GRADE_REPORT=Good Data", "grade=1"}},
      {"malformed_entries", {"grade"}, {"=novalue", "NOEQUALS", "X=", "=="}},
      {"crowded_environment", {"grade"}, crowded},
  };
}

class Ignores : public testing::TestWithParam<InputCase> {};

TEST_P(Ignores, ArgumentsAndEnvironment) {
  Launch launch;
  launch.argv = GetParam().argv;
  launch.env = GetParam().env;
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, Ignores, testing::ValuesIn(input_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(StandardInput, IsNeitherWaitedForNorConsumed) {
  auto [in_r, in_w] = spawn::make_pipe();
  const std::string pending = "data waiting for a reader\n";
  ASSERT_EQ(write(in_w.get(), pending.data(), pending.size()),
            static_cast<ssize_t>(pending.size()));
  auto [out_r, out_w] = spawn::make_pipe();

  // The writer stays open, so a program that read its input would block until the time limit.
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {in_r.get(), out_w.get(), out_w.get()};
  const spawn::Outcome outcome = spawn::run(program(), options);
  out_w.reset();

  EXPECT_EQ(spawn::describe(outcome), kExited0);
  EXPECT_EQ(spawn::drain(out_r.get()), kReport);
  in_w.reset();
  EXPECT_EQ(spawn::drain(in_r.get()), pending);
}

TEST(StandardDescriptors, ClosedStdinAndStderrDoNotMatterOnSuccess) {
  auto [out_r, out_w] = spawn::make_pipe();
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {spawn::closed, out_w.get(), spawn::closed};
  const spawn::Outcome outcome = spawn::run(program(), options);
  out_w.reset();
  EXPECT_EQ(spawn::describe(outcome), kExited0);
  EXPECT_EQ(spawn::drain(out_r.get()), kReport);
}

// --- when the report cannot be delivered -------------------------------------------------------

// Faults that real file systems give and no ordinary descriptor does, made by the kernel on
// descriptor 1 alone: NFS, CIFS and FUSE may fail a write with EIO or EDQUOT, or accept it and
// report the deferred failure only when the descriptor is closed. An interrupted close has closed
// the descriptor all the same, and may have been the write-back that failed, so it is a failure
// too.
std::vector<spawn::Fault> stdout_writes_fail(int error) {
  std::vector<spawn::Fault> faults;
  for (long call : {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2}) {
    faults.push_back({call, STDOUT_FILENO, error});
  }
  return faults;
}

std::vector<spawn::Fault> stdout_close_fails(int error) {
  return {{SYS_close, STDOUT_FILENO, error}};
}

struct FaultCase {
  const char* name;
  Sink (*stdout_to)();
  bool ignore_sigpipe;
  std::vector<spawn::Fault> faults;
  int error;  // what the diagnostic must name
};

class WriteFailure : public testing::TestWithParam<FaultCase> {};

TEST_P(WriteFailure, IsNamedOnStderrAndExitsOne) {
  const FaultCase& c = GetParam();
  Launch launch;
  launch.stdout_to = c.stdout_to;
  launch.ignore_sigpipe = c.ignore_sigpipe;
  launch.faults = c.faults;
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(c.error));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFailure,
    testing::Values(FaultCase{"full_device", full_device, false, {}, ENOSPC},
                    FaultCase{"closed", closed, false, {}, EBADF},
                    FaultCase{"read_only", read_only, false, {}, EBADF},
                    FaultCase{"reader_gone_sigpipe_ignored", reader_gone, true, {}, EPIPE},
                    FaultCase{"write_eio", pipe_sink, false, stdout_writes_fail(EIO), EIO},
                    FaultCase{"write_edquot", pipe_sink, false, stdout_writes_fail(EDQUOT), EDQUOT},
                    FaultCase{"close_eio", pipe_sink, false, stdout_close_fails(EIO), EIO},
                    FaultCase{"close_edquot", pipe_sink, false, stdout_close_fails(EDQUOT), EDQUOT},
                    FaultCase{"close_enospc", pipe_sink, false, stdout_close_fails(ENOSPC), ENOSPC},
                    FaultCase{"close_eintr", pipe_sink, false, stdout_close_fails(EINTR), EINTR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFailure, ReaderGoneWithDefaultSigpipeEndsBySignalSayingNothing) {
  Launch launch;
  launch.stdout_to = reader_gone;
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kKilledBySigpipe);
  EXPECT_EQ(r.err, "");
}

// The diagnostic names the program as itself, however it was started.
struct Argv0Case {
  const char* name;
  std::vector<std::string> argv;
};

class DiagnosticName : public testing::TestWithParam<Argv0Case> {};

TEST_P(DiagnosticName, IsGradeWhateverArgv0Is) {
  Launch launch;
  launch.argv = GetParam().argv;
  launch.stdout_to = full_device;
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kExited1);
  EXPECT_EQ(r.err, diagnostic(ENOSPC));
}

INSTANTIATE_TEST_SUITE_P(Argv0, DiagnosticName,
                         testing::Values(Argv0Case{"no_argv", {}},
                                         Argv0Case{"full_path", {"/usr/bin/grade"}},
                                         Argv0Case{"other_name", {"./some-other-name", "x"}},
                                         Argv0Case{"empty", {""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With nowhere to say what went wrong, the status must still say it: 1, or, where the diagnostic
// meets a pipe whose reader has gone and SIGPIPE is at its default, death by that signal.
class StderrAlsoFails : public testing::TestWithParam<std::tuple<Place, Place, bool>> {};

TEST_P(StderrAlsoFails, StillEndsInFailure) {
  const auto& [out_to, err_to, ignore_sigpipe] = GetParam();
  Sink out = out_to.make();
  Sink err = err_to.make();
  spawn::Options options;
  options.argv = {"grade"};
  options.fds = {spawn::closed, out.child.get(), err.child.get()};
  options.ignore_sigpipe = ignore_sigpipe;
  const bool broken_pipe = out_to.make == reader_gone || err_to.make == reader_gone;
  EXPECT_EQ(spawn::describe(spawn::run(program(), options)),
            broken_pipe && !ignore_sigpipe ? kKilledBySigpipe : kExited1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StderrAlsoFails,
    testing::Combine(testing::Values(Place{"full_device", full_device}, Place{"closed", closed},
                                     Place{"reader_gone", reader_gone}),
                     testing::Values(Place{"full_device", full_device}, Place{"closed", closed},
                                     Place{"reader_gone", reader_gone}),
                     testing::Bool()),
    [](const auto& info) {
      return std::string("stdout_") + std::get<0>(info.param).name + "_stderr_" +
             std::get<1>(info.param).name +
             (std::get<2>(info.param) ? "_sigpipe_ignored" : "_sigpipe_default");
    });

// --- in the caller's language ------------------------------------------------------------------

// A German locale that really translates, so that a program which took up its caller's locale
// would be caught: glibc's, made with localedef from the locales package and translated by
// libc-l10n's catalogs, and musl's, which is no more than a message catalog.
class GermanLocale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testing::TempDir() + "grade-locale-XXXXXX";
    if (mkdtemp(dir_.data()) == nullptr) {
      problem_ = "mkdtemp failed";
      return;
    }
    problem_ = make_glibc_locale();
    if (problem_.empty()) problem_ = make_musl_catalog();
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void SetUp() override { ASSERT_EQ(problem_, "") << "the German locale cannot be had"; }

  static std::vector<std::string> environment() {
    return {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LANGUAGE=de", "LOCPATH=" + dir_ + "/glibc",
            "MUSL_LOCPATH=" + dir_ + "/musl"};
  }

 private:
  static std::string make_glibc_locale() {
    const std::string locpath = dir_ + "/glibc";
    mkdir(locpath.c_str(), 0700);
    spawn::Options options;
    options.argv = {"localedef", "-i", "de_DE", "-f", "UTF-8", locpath + "/de_DE.UTF-8"};
    options.env = {"PATH=/usr/bin:/bin"};
    options.limit = std::chrono::seconds(60);
    if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) {
      return "no locale source for de_DE (apt-get install locales)";
    }
    // Its descriptors are given, or the files it makes could land on 0, 1 and 2 and take in
    // whatever it says.
    Fd null = spawn::open_file("/dev/null", O_RDWR);
    options.fds = {null.get(), null.get(), null.get()};
    spawn::run("/usr/bin/localedef", options);
    // Proof that the locale translates, from this process's own glibc: in a child, as glibc keeps
    // what it read of LOCPATH for good, which a leak checker would report.
    auto [r, w] = spawn::make_pipe();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("LOCPATH", locpath.c_str(), 1);
      const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
      const char* said = german == nullptr ? "" : strerror_l(ENOSPC, german);
      _exit(write(w.get(), said, strlen(said)) < 0 ? 1 : 0);
    }
    w.reset();
    const std::string text = spawn::drain(r.get());
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (text.empty()) return "localedef could not make de_DE.UTF-8 (apt-get install locales)";
    if (text == "No space left on device") {
      return "glibc's messages are not translated into German (apt-get install libc-l10n)";
    }
    return "";
  }

  // A GNU message catalog, the form musl reads from MUSL_LOCPATH: a header, then tables of the
  // lengths and offsets of the original strings, sorted, and of their translations.
  static std::string make_musl_catalog() {
    const std::vector<std::pair<std::string, std::string>> messages{
        {"I/O error", "Ein-/Ausgabefehler"},
        {"No space left on device",
         "Auf dem Ger\xc3\xa4t ist kein Speicherplatz mehr verf\xc3\xbcgbar"},
    };
    const std::uint32_t n = static_cast<std::uint32_t>(messages.size());
    std::vector<std::uint32_t> words{0x950412de, 0, n, 28, 28 + 8 * n, 0, 28 + 16 * n};
    std::string strings;
    const std::uint32_t base = 28 + 16 * n;
    std::vector<std::uint32_t> originals, translations;
    for (const auto& [from, to] : messages) {
      originals.insert(originals.end(), {static_cast<std::uint32_t>(from.size()),
                                         base + static_cast<std::uint32_t>(strings.size())});
      strings += from + '\0';
    }
    for (const auto& [from, to] : messages) {
      translations.insert(translations.end(), {static_cast<std::uint32_t>(to.size()),
                                               base + static_cast<std::uint32_t>(strings.size())});
      strings += to + '\0';
    }
    words.insert(words.end(), originals.begin(), originals.end());
    words.insert(words.end(), translations.begin(), translations.end());
    const std::string musl = dir_ + "/musl";
    mkdir(musl.c_str(), 0700);
    std::ofstream out(musl + "/de_DE.UTF-8", std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * sizeof words[0]));
    out << strings;
    return out.good() ? "" : "could not write the musl message catalog";
  }

  static std::string dir_;
  static std::string problem_;
};

std::string GermanLocale::dir_;
std::string GermanLocale::problem_;

TEST_F(GermanLocale, LeavesTheReportAsItIs) {
  Launch launch;
  launch.env = environment();
  const Result r = run_grade(launch);
  EXPECT_EQ(spawn::describe(r.outcome), kExited0);
  EXPECT_EQ(r.out, kReport);
  EXPECT_EQ(r.err, "");
}

TEST_F(GermanLocale, LeavesTheDiagnosticInTheProgramsOwnWords) {
  struct Case {
    Sink (*stdout_to)();
    std::vector<spawn::Fault> faults;
    int error;
  };
  for (const Case& c :
       {Case{full_device, {}, ENOSPC}, Case{pipe_sink, stdout_writes_fail(EIO), EIO}}) {
    Launch launch;
    launch.env = environment();
    launch.stdout_to = c.stdout_to;
    launch.faults = c.faults;
    const Result r = run_grade(launch);
    EXPECT_EQ(spawn::describe(r.outcome), kExited1);
    EXPECT_EQ(r.err, diagnostic(c.error));
  }
}

}  // namespace
