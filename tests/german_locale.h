// A German locale that really translates the C library's error messages, for proving that a
// program does not take up its caller's language: glibc's, made with localedef from the locales
// package and translated by libc-l10n's catalogs, and musl's, which is no more than a message
// catalog.
#pragma once

#include <string>
#include <vector>

namespace german_locale {

// Makes both under dir, which must exist. Returns "" when both were made, else what is missing,
// naming the package to install.
std::string make(const std::string& dir);

// The environment that selects the locale made under dir, for either C library.
std::vector<std::string> environment(const std::string& dir);

}  // namespace german_locale
