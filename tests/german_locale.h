// A German locale that really translates the C library's error messages, for proving that a
// program does not take up its caller's language: glibc's, made with localedef from the locales
// package and translated by libc-l10n's catalogs, and musl's, which is no more than a message
// catalog.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace german_locale {

// Makes both under dir, which must exist. Returns "" when both were made, else what is missing,
// naming the package to install.
std::string make(const std::string& dir);

// The environment that selects the locale made under dir, for either C library.
std::vector<std::string> environment(const std::string& dir);

// Tests in the German locale, made once for the test suite, so that a program which took up its
// caller's locale would be caught. Any trouble in making it fails them, naming what to install.
class Fixture : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // The environment that selects it.
  static std::vector<std::string> environment();

 private:
  static std::string dir_;
  static std::string problem_;
};

}  // namespace german_locale
