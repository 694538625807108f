// Locales that really translate the C library's error messages, for proving that a program does
// not take up its caller's language: glibc's, made with localedef from the locales package and
// translated by libc-l10n's catalogs, and musl's, which is no more than a message catalog. A suite
// built against musl makes musl's alone, from libc-l10n's catalogs, and proves it by musl's own
// strerror_l: glibc's localedef makes a locale only glibc can read and prove.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace locales {

// The environment that selects NAME's locale made under dir, for either C library.
std::vector<std::string> environment(const std::string& dir, const std::string& name);

// Tests in locales made once for the test suite, so that a program which took up its caller's
// locale would be caught. Any trouble in making them fails the tests, naming what to install.
class Fixture : public testing::Test {
 protected:
  // From a test suite's SetUpTestSuite, with the locales it needs.
  static void make_all(const std::vector<std::string>& names);
  static void TearDownTestSuite();
  void SetUp() override;

  // The environment that selects NAME's locale.
  static std::vector<std::string> environment(const std::string& name);

 private:
  static std::string dir_;
  static std::string problem_;
};

// The German locale alone, for the tests that ask only whether any translation is taken up.
class German : public Fixture {
 protected:
  static void SetUpTestSuite() { make_all({"de_DE"}); }
};

// Each language with glibc's translations that the realistic environments are drawn in.
inline const std::vector<std::string> kLanguages{"de_DE", "fr_FR", "es_ES"};

class Languages : public Fixture {
 protected:
  static void SetUpTestSuite() { make_all(kLanguages); }
};

}  // namespace locales
