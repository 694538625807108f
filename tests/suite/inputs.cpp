#include "suite/inputs.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "suite/draw.h"
#include "suite/run.h"
#include "suite/sinks.h"

namespace suite {

std::vector<std::string> tempting(std::vector<Asks> asking) {
  std::vector<std::string> found;
  std::vector<std::string> names;
  for (const Tempting& entry : kTempting) {
    const std::string variable = entry.variable;
    const std::string name = variable.substr(0, variable.find('='));
    const bool asked =
        asking.empty() || std::find(asking.begin(), asking.end(), entry.asks) != asking.end();
    if (!asked || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(name);
    found.push_back(variable);
  }
  return found;
}

std::vector<std::string> every_tempting_value() {
  std::vector<std::string> found;
  for (const Tempting& entry : kTempting) found.emplace_back(entry.variable);
  return found;
}

const OtherNames& OtherNames::made() {
  static const OtherNames names;
  return names;
}

OtherNames::OtherNames() : dir_(temp_dir() + "grade-names-XXXXXX") {
  if (mkdtemp(dir_.data()) == nullptr) failed("mkdtemp " + dir_);
  const std::filesystem::path program = std::filesystem::absolute(suite::program());
  std::filesystem::create_symlink(program, link());
  // Copied whole and closed before any run, so that no writer holds it open when it is run.
  std::filesystem::copy_file(program, copy());
}

OtherNames::~OtherNames() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

const std::vector<OtherNames::Way>& OtherNames::long_and_built() const {
  // Once, as the names are: made() has the one OtherNames there is.
  static const std::vector<Way> ways = [this] {
    const std::filesystem::path program = std::filesystem::absolute(suite::program());
    // 300 bytes and more, whatever the temporary directory's own length: past the 256 that a
    // program might take to be enough for any name.
    std::string prefix = dir_ + "/nix/store/0c7mx1yd3ya6xhr2vdgxl0bz8c4abvpg-grade-1.0.0";
    for (int depth = 1; prefix.size() < 300; ++depth) {
      prefix += "/level-" + std::to_string(depth) + "-of-an-install-prefix";
    }
    const std::string deep = prefix + "/bin/grade";
    const std::string built = dir_ + "/src/grade/build/grade";
    for (const std::string& path : {deep, built}) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::filesystem::copy_file(program, path);
    }
    return std::vector<Way>{
        {"argv0_a_path_of_300_bytes_and_more", {deep}, ""},
        {"run_from_a_path_of_300_bytes_and_more_by_its_name", {"grade"}, deep},
        {"run_from_a_build_tree_by_its_path", {built}, built},
    };
  }();
  return ways;
}

namespace {

// PATH unset, as a service manager and root's login shell set it, and as cron sets it.
const std::vector<std::vector<std::string>> kSearchPaths{
    {},
    {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
    {"PATH=/usr/bin:/bin"},
};

// The language unset, or as a container, a desktop and a script set it; grade's diagnostic is
// the C locale's in each.
const std::vector<std::vector<std::string>> kCallersLanguages{
    {},
    {"LANG=C.UTF-8"},
    {"LANG=en_US.UTF-8", "LANGUAGE=en_US:en"},
    {"LC_ALL=POSIX"},
};

// glibc's malloc debugging, by its variables and by its tunables. Perturbation fills what malloc
// hands out with the complement of the byte, 'Z' for 165, and what free takes back with the byte
// itself, so that a string whose end malloc never wrote runs on where fresh memory would end it.
// The checks are glibc's where its debugging library is preloaded, and nothing otherwise: a
// program must not take them for more. musl reads none of them.
const std::vector<std::vector<std::string>> kDebuggingSwitches{
    {},
    {"MALLOC_PERTURB_=165"},
    {"MALLOC_CHECK_=3"},
    {"GLIBC_TUNABLES=glibc.malloc.perturb=165:glibc.malloc.check=3"},
};

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool names_any(const std::vector<std::string>& env, const std::vector<std::string>& names) {
  for (const std::string& entry : env) {
    for (const std::string& name : names) {
      if (name_of(entry) == name) return true;
    }
  }
  return false;
}

bool sets_language(const std::vector<std::string>& env) {
  for (const std::string& entry : env) {
    const std::string name = name_of(entry);
    if (name.rfind("LC_", 0) == 0 || name == "LANG" || name == "LANGUAGE") return true;
  }
  return false;
}

// FNV-1a over each text and its end, the same on every build.
void mix(std::uint64_t& hash, const std::string& text) {
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  hash = (hash ^ 0x100U) * 1099511628211ULL;
}

}  // namespace

Surroundings surroundings_of(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, bool calls_seen) {
  std::uint64_t hash = 14695981039346656037ULL;
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    mix(hash, std::string(test->test_suite_name()) + "." + test->name());
  }
  for (const std::vector<std::string>* texts : {&argv, &env}) {
    for (const std::string& text : *texts) mix(hash, text);
    mix(hash, "");
  }
  Draw draw(seed() ^ hash);
  // Every state is drawn whatever the run gives, so that what it gives of one variable leaves the
  // others' draws as they were.
  const std::size_t tmpdir = draw.below(3);
  const bool home = draw.coin();
  const std::vector<std::string>& path = draw.pick(kSearchPaths);
  const std::vector<std::string>& language = draw.pick(kCallersLanguages);
  const std::vector<std::string>& debugging = draw.pick(kDebuggingSwitches);

  Surroundings drawn;
  constexpr Surroundings::TmpDir kTmpDirs[] = {
      Surroundings::TmpDir::own, Surroundings::TmpDir::own_with_slash, Surroundings::TmpDir::unset};
  drawn.tmpdir = names_any(env, {"TMPDIR"}) ? Surroundings::TmpDir::given : kTmpDirs[tmpdir];
  if (drawn.tmpdir == Surroundings::TmpDir::unset && !calls_seen) {
    drawn.tmpdir = Surroundings::TmpDir::own;
  }
  drawn.home = names_any(env, {"HOME"}) ? Surroundings::Home::given
               : home                   ? Surroundings::Home::working_directory
                                        : Surroundings::Home::unset;
  if (!names_any(env, {"PATH"})) drawn.fixed = path;
  if (!sets_language(env)) drawn.fixed.insert(drawn.fixed.end(), language.begin(), language.end());
  if (!names_any(env, {"MALLOC_PERTURB_", "MALLOC_CHECK_", "GLIBC_TUNABLES"})) {
    drawn.fixed.insert(drawn.fixed.end(), debugging.begin(), debugging.end());
  }
  return drawn;
}

std::vector<std::string> Surroundings::environment(const std::string& cwd,
                                                   const std::string& tmp) const {
  std::vector<std::string> entries;
  if (tmpdir == TmpDir::own) entries.push_back("TMPDIR=" + tmp);
  if (tmpdir == TmpDir::own_with_slash) entries.push_back("TMPDIR=" + tmp + "/");
  if (home == Home::working_directory) entries.push_back("HOME=" + cwd);
  entries.insert(entries.end(), fixed.begin(), fixed.end());
  return entries;
}

std::string Surroundings::described() const {
  std::vector<std::string> parts;
  if (tmpdir == TmpDir::own) parts.emplace_back("TMPDIR its own directory");
  if (tmpdir == TmpDir::own_with_slash) parts.emplace_back("TMPDIR its own directory and a slash");
  if (tmpdir == TmpDir::unset) parts.emplace_back("TMPDIR unset");
  if (home == Home::working_directory) parts.emplace_back("HOME its working directory");
  if (home == Home::unset) parts.emplace_back("HOME unset");
  parts.insert(parts.end(), fixed.begin(), fixed.end());
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace suite
