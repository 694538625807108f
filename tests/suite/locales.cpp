#include "suite/locales.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child/child.h"
#include "suite/errors.h"
#include "suite/run.h"
#include "suite/sinks.h"

namespace locales {

namespace {

// The errors whose translations the musl catalogs carry: those the tests in a locale make.
const int kTranslated[] = {EIO, ENOSPC};

// Each error of kTranslated in the words of this process's own C library, in the locale it finds
// where `variable` (its variable for where locales are) says, one a line, asked in a child: both
// C libraries keep what they read of that variable for good. Only that variable is set, for the
// caller's LANGUAGE, say, would choose the catalog in place of the locale.
std::string words_in_child(const char* variable, const std::string& path,
                           const std::string& locale) {
  auto [r, w] = child::make_pipe();
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    clearenv();
    setenv(variable, path.c_str(), 1);
    const locale_t made = newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
    std::string said;
    for (const int error : kTranslated) {
      said += std::string(made == nullptr ? "" : strerror_l(error, made)) + "\n";
    }
    _exit(write(w.get(), said.data(), said.size()) < 0 ? 1 : 0);
  }
  w.reset();
  std::string said = child::drain(r.get());
  // Not reaped yet, so the number is still the child's; killing a child that already ended is
  // harmless, and bounds the wait below.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    throw std::runtime_error("the child asking the C library for " + locale +
                             "'s words did not answer");
  }
  return said;
}

#ifdef __GLIBC__
const char kLocaledef[] = "/usr/bin/localedef";
const char kInstallLocales[] = " (Debian: locales)";

// Makes NAME.UTF-8 under locpath, which holds one such locale per name, and returns "", or what
// is missing.
std::string make_glibc_locale(const std::string& locpath, const std::string& name) {
  const std::string locale_source = "/usr/share/i18n/locales/" + name;
  if (access(locale_source.c_str(), R_OK) != 0) {
    return "no locale source for " + name + ": " + locale_source + ": " + strerror(errno) +
           kInstallLocales;
  }
  if (access(kLocaledef, X_OK) != 0) {
    return std::string(kLocaledef) + " cannot be run: " + strerror(errno) + kInstallLocales;
  }
  if (mkdir(locpath.c_str(), 0700) != 0 && errno != EEXIST) {
    return "mkdir " + locpath + ": " + strerror(errno);
  }
  // Messages are all the tests ask of it, and copying the rest from POSIX spares localedef the
  // language's character tables: a third of the time, in every test process that makes the
  // locale. It warns of the categories left out, and makes it all the same.
  const std::string source = locpath + "/" + name + "-messages";
  {
    std::ofstream out(source);
    for (const char* category :
         {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"}) {
      const bool messages = std::string(category) == "LC_MESSAGES";
      out << category << "\ncopy \"" << (messages ? name : "POSIX") << "\"\nEND " << category
          << "\n";
    }
    out.close();
    if (!out.good()) return "could not write the locale source " + source;
  }
  const std::string locale = name + ".UTF-8";
  child::Options options;
  options.argv = {"localedef", "-c", "-i", source, "-f", "UTF-8", locpath + "/" + locale};
  options.env = {"PATH=/usr/bin:/bin"};
  options.time_limit = std::chrono::seconds(60);
  try {
    // Its descriptors are given, or the files it makes could land on 0, 1 and 2 and take in
    // whatever it says.
    child::Fd null = child::open_file("/dev/null", O_RDWR);
    options.fds = {null.get(), null.get(), null.get()};
    const child::Outcome outcome = child::run(kLocaledef, options);
    // localedef exits 1 on warnings it still made the locale through, so its proof decides.
    if (!outcome.finished || WIFSIGNALED(outcome.status)) {
      return std::string(kLocaledef) + " " + child::describe(outcome) + kInstallLocales;
    }
  } catch (const std::exception& e) {
    return e.what() + std::string(kInstallLocales);
  }
  return "";
}

// Proof that the locale made for NAME under locpath translates, from this process's own glibc: in
// a child, as glibc keeps what it read of LOCPATH for good, which a leak checker would report.
// Returns "" with each error of kTranslated in its words, one a line, or what is wrong.
std::string prove_glibc_locale(const std::string& locpath, const std::string& name,
                               std::string& translations) {
  const std::string locale = name + ".UTF-8";
  translations = words_in_child("LOCPATH", locpath, locale);
  if (translations.find_first_not_of('\n') == std::string::npos) {
    return "localedef could not make " + locale + kInstallLocales;
  }
  if (translations.find(strerror(ENOSPC)) != std::string::npos) {
    return "glibc's messages are not translated for " + name + " (Debian: libc-l10n)";
  }
  return "";
}

#else
// glibc's own words for the errors of kTranslated, which its catalogs translate. A suite built
// against another C library cannot ask glibc for them, nor run glibc's newlocale on a locale made
// by localedef: so there it makes no glibc locale, and takes the translations from glibc's catalogs
// (libc-l10n) themselves.
const char* const kGlibcWords[] = {"Input/output error", "No space left on device"};
static_assert(sizeof kGlibcWords / sizeof kGlibcWords[0] ==
                  sizeof kTranslated / sizeof kTranslated[0],
              "one of glibc's words for each error translated");

// The translation of original in the GNU message catalog held in data, or "" where it has none.
std::string translation(const std::string& data, const std::string& original) {
  const auto word = [&data](std::size_t at) -> std::uint32_t {
    std::uint32_t value = 0;
    if (at + sizeof value <= data.size()) std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  const auto text = [&data, &word](std::size_t entry) -> std::string {
    const std::uint32_t length = word(entry), offset = word(entry + 4);
    if (offset > data.size() || length > data.size() - offset) return "";
    return data.substr(offset, length);
  };
  if (word(0) != 0x950412de) return "";
  const std::uint32_t n = word(8), originals = word(12), translations = word(16);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (text(originals + 8 * std::size_t{i}) == original) {
      return text(translations + 8 * std::size_t{i});
    }
  }
  return "";
}

// Each error of kTranslated in NAME's language, one a line, as glibc's catalog for it says, or
// what is missing.
std::string read_glibc_translations(const std::string& name, std::string& translations) {
  const std::string language = name.substr(0, name.find('_'));
  const std::string path = "/usr/share/locale/" + language + "/LC_MESSAGES/libc.mo";
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return "glibc's messages are not translated for " + name + ": " + path + ": " +
           strerror(errno) + " (Debian: libc-l10n)";
  }
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const char* words : kGlibcWords) {
    const std::string translated = translation(data, words);
    if (translated.empty()) {
      return path + " does not translate \"" + words + "\" (Debian: libc-l10n)";
    }
    translations += translated + "\n";
  }
  return "";
}
#endif

// A GNU message catalog, the form musl reads from MUSL_LOCPATH: a header, then tables of the
// lengths and offsets of the original strings, sorted, and of their translations.
// Its translations are glibc's, so that musl's catalog says what glibc says in the language.
std::string make_musl_catalog(const std::string& musl, const std::string& name,
                              const std::string& translated) {
  std::vector<std::pair<std::string, std::string>> messages;
  std::size_t line = 0;
  for (const int error : kTranslated) {
    const std::size_t end = translated.find('\n', line);
    messages.emplace_back(suite::musl_words(error), translated.substr(line, end - line));
    line = end + 1;
  }
  // A catalog's originals are sorted, for musl looks them up by bisection.
  std::sort(messages.begin(), messages.end());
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
  if (mkdir(musl.c_str(), 0700) != 0 && errno != EEXIST) {
    return "mkdir " + musl + ": " + strerror(errno);
  }
  const std::string path = musl + "/" + name + ".UTF-8";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * sizeof words[0]));
  out << strings;
  out.close();
  return out.good() ? "" : "could not write the musl message catalog " + path;
}

#ifndef __GLIBC__
// Proof that musl takes up the catalog made for NAME under musl: from this process's own musl, in a
// child, as musl reads MUSL_LOCPATH once for good.
std::string prove_musl_catalog(const std::string& musl, const std::string& name) {
  const std::string locale = name + ".UTF-8";
  const std::string said = words_in_child("MUSL_LOCPATH", musl, locale);
  std::size_t line = 0;
  for (const int error : kTranslated) {
    const std::size_t end = said.find('\n', line);
    if (end == std::string::npos || said.substr(line, end - line) == strerror(error) ||
        end == line) {
      return "musl does not take up the message catalog made for " + locale + " in " + musl;
    }
    line = end + 1;
  }
  return "";
}
#endif

// The part of making NAME's locales under dir that runs beside the other languages': what the C
// library the suite is built against does not read.
std::string make(const std::string& dir, const std::string& name) {
#ifdef __GLIBC__
  return make_glibc_locale(dir + "/glibc", name);
#else
  std::string translations;
  const std::string problem = read_glibc_translations(name, translations);
  return problem.empty() ? make_musl_catalog(dir + "/musl", name, translations) : problem;
#endif
}

// The rest, which asks this process's own C library in a forked child, and so runs with no other
// thread about: a thread that holds a lock of the allocator's as the child is forked leaves it
// held there for good, and AddressSanitizer's allocator does not take its locks back on a fork.
std::string prove(const std::string& dir, const std::string& name) {
#ifdef __GLIBC__
  std::string translations;
  const std::string problem = prove_glibc_locale(dir + "/glibc", name, translations);
  return problem.empty() ? make_musl_catalog(dir + "/musl", name, translations) : problem;
#else
  return prove_musl_catalog(dir + "/musl", name);
#endif
}

}  // namespace

std::vector<std::string> environment(const std::string& dir, const std::string& name) {
  const std::string locale = name + ".UTF-8";
  return {"LANG=" + locale, "LC_ALL=" + locale, "LANGUAGE=" + name.substr(0, name.find('_')),
          "LOCPATH=" + dir + "/glibc", "MUSL_LOCPATH=" + dir + "/musl"};
}

std::string Fixture::dir_;
std::string Fixture::problem_;

void Fixture::make_all(const std::vector<std::string>& names) {
  problem_.clear();
  dir_ = suite::temp_dir() + "grade-locale-XXXXXX";
  if (mkdtemp(dir_.data()) == nullptr) {
    problem_ = "mkdtemp " + dir_ + ": " + strerror(errno);
    dir_.clear();
    return;
  }
  // Each language's localedef runs beside the others', as they share nothing but the directory
  // they are made in, and localedef is most of the time a test in a locale takes.
  std::vector<std::future<std::string>> made;
  for (const std::string& name : names) {
    made.push_back(std::async(std::launch::async, [name] { return make(dir_, name); }));
  }
  for (std::future<std::string>& one : made) {
    std::string problem;
    try {
      problem = one.get();
    } catch (const std::exception& e) {
      problem = e.what();
    }
    if (problem_.empty()) problem_ = problem;
  }
  // Their threads are joined only as their futures go.
  made.clear();
  for (const std::string& name : names) {
    if (!problem_.empty()) return;
    try {
      problem_ = prove(dir_, name);
    } catch (const std::exception& e) {
      problem_ = e.what();
    }
  }
}

void Fixture::TearDownTestSuite() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

void Fixture::SetUp() {
  ASSERT_EQ(problem_, "") << "the locales cannot be had";
#ifndef __GLIBC__
  // Else a glibc grade would be run in a locale that translates nothing, and pass for nothing.
  const elf::Program* under_test = suite::program_under_test();
  ASSERT_NE(under_test, nullptr);
  ASSERT_EQ(under_test->library, elf::CLibrary::musl)
      << "a suite built against musl makes musl's locales alone; a grade linked with glibc is "
         "tested in its locales by a suite built against glibc";
#endif
}

std::vector<std::string> Fixture::environment(const std::string& name) {
  return locales::environment(dir_, name);
}

}  // namespace locales
