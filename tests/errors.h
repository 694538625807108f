// The errors a write or a close can give, and what grade must say of each: every error number the
// kernel's headers define, by name, and each C library's own words for it, as the build listed
// them (errno-table.cmake). The words are taken from programs built against each C library, never
// from this process's strerror, so that they are those of the program under test whichever C
// library the suite is built with.
#pragma once

#include <string>
#include <vector>

namespace suite {

// Every error number the kernel's headers define, in order, each once (aliases left out).
const std::vector<int>& every_errno();

// "EIO" for EIO, say; "errno_N" for a number the kernel's headers give no name.
std::string errno_name(int error);

// What glibc's and musl's strerror say of an error in the C locale; null for a number neither
// table holds, or where the build could not make that C library's table.
const char* glibc_words(int error);
const char* musl_words(int error);

// The C locale's description of an error, in the words of the program's own C library; a
// failure of the test, saying what to install, where the build could not list them.
std::string reason(int error);

// "grade: write error: REASON\n".
std::string diagnostic(int error);

}  // namespace suite
