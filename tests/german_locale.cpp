#include "german_locale.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child.h"
#include "sinks.h"

namespace german_locale {

namespace {

const char kLocaledef[] = "/usr/bin/localedef";
const char kInstallLocales[] = " (apt-get install locales)";

std::string make_glibc_locale(const std::string& locpath) {
  if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) {
    return std::string("no locale source for de_DE: /usr/share/i18n/locales/de_DE: ") +
           strerror(errno) + kInstallLocales;
  }
  if (access(kLocaledef, X_OK) != 0) {
    return std::string(kLocaledef) + " cannot be run: " + strerror(errno) + kInstallLocales;
  }
  if (mkdir(locpath.c_str(), 0700) != 0) return "mkdir " + locpath + ": " + strerror(errno);
  // German messages are all the tests ask of it, and copying the rest from POSIX spares
  // localedef the German character tables: a third of the time, in every test process that
  // makes the locale. It warns of the categories left out, and makes it all the same.
  const std::string source = locpath + "/de_DE-messages";
  {
    std::ofstream out(source);
    for (const char* category :
         {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"}) {
      const bool messages = std::string(category) == "LC_MESSAGES";
      out << category << "\ncopy \"" << (messages ? "de_DE" : "POSIX") << "\"\nEND " << category
          << "\n";
    }
    out.close();
    if (!out.good()) return "could not write the locale source " + source;
  }
  child::Options options;
  options.argv = {"localedef", "-c", "-i", source, "-f", "UTF-8", locpath + "/de_DE.UTF-8"};
  options.env = {"PATH=/usr/bin:/bin"};
  options.time_limit = std::chrono::seconds(60);
  try {
    // Its descriptors are given, or the files it makes could land on 0, 1 and 2 and take in
    // whatever it says.
    child::Fd null = child::open_file("/dev/null", O_RDWR);
    options.fds = {null.get(), null.get(), null.get()};
    const child::Outcome outcome = child::run(kLocaledef, options);
    // localedef exits 1 on warnings it still made the locale through, so the proof below decides.
    if (!outcome.finished || WIFSIGNALED(outcome.status)) {
      return std::string(kLocaledef) + " " + child::describe(outcome) + kInstallLocales;
    }
  } catch (const std::exception& e) {
    return e.what() + std::string(kInstallLocales);
  }
  // Proof that the locale translates, from this process's own glibc: in a child, as glibc keeps
  // what it read of LOCPATH for good, which a leak checker would report.
  auto [r, w] = child::make_pipe();
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + strerror(errno);
  if (pid == 0) {
    // Only LOCPATH: the caller's LANGUAGE, say, would choose the catalog in place of the locale.
    clearenv();
    setenv("LOCPATH", locpath.c_str(), 1);
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    const char* said = german == nullptr ? "" : strerror_l(ENOSPC, german);
    _exit(write(w.get(), said, strlen(said)) < 0 ? 1 : 0);
  }
  w.reset();
  const std::string text = child::drain(r.get());
  // Not reaped yet, so the number is still the child's; killing a child that already ended is
  // harmless, and bounds the wait below.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (text.empty()) return "localedef could not make de_DE.UTF-8" + std::string(kInstallLocales);
  if (text == "No space left on device") {
    return "glibc's messages are not translated into German (apt-get install libc-l10n)";
  }
  return "";
}

// A GNU message catalog, the form musl reads from MUSL_LOCPATH: a header, then tables of the
// lengths and offsets of the original strings, sorted, and of their translations.
std::string make_musl_catalog(const std::string& musl) {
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
  if (mkdir(musl.c_str(), 0700) != 0) return "mkdir " + musl + ": " + strerror(errno);
  const std::string path = musl + "/de_DE.UTF-8";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * sizeof words[0]));
  out << strings;
  out.close();
  return out.good() ? "" : "could not write the musl message catalog " + path;
}

}  // namespace

std::string make(const std::string& dir) {
  const std::string problem = make_glibc_locale(dir + "/glibc");
  return problem.empty() ? make_musl_catalog(dir + "/musl") : problem;
}

std::vector<std::string> environment(const std::string& dir) {
  return {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LANGUAGE=de", "LOCPATH=" + dir + "/glibc",
          "MUSL_LOCPATH=" + dir + "/musl"};
}

std::string Fixture::dir_;
std::string Fixture::problem_;

void Fixture::SetUpTestSuite() {
  problem_.clear();
  dir_ = suite::temp_dir() + "grade-locale-XXXXXX";
  if (mkdtemp(dir_.data()) == nullptr) {
    problem_ = "mkdtemp " + dir_ + ": " + strerror(errno);
    dir_.clear();
    return;
  }
  try {
    problem_ = make(dir_);
  } catch (const std::exception& e) {
    problem_ = e.what();
  }
}

void Fixture::TearDownTestSuite() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void Fixture::SetUp() { ASSERT_EQ(problem_, "") << "the German locale cannot be had"; }

std::vector<std::string> Fixture::environment() { return german_locale::environment(dir_); }

}  // namespace german_locale
