// The errors a write or a close can give, and what grade must say of each: every error number the
// kernel's headers define, by name, numbers they leave unnamed, which a call can fail with all the
// same, and each C library's own words for them, as the build listed them (errno-table.cmake). The
// words are taken from programs built against each C library, never from this process's strerror,
// so that they are those of the program under test whichever C library the suite is built with.
#pragma once

#include <string>
#include <vector>

namespace suite {

// Every error number the kernel's headers define, in order, each once (aliases left out).
const std::vector<int>& every_errno();

// Numbers the kernel's headers do not name, which a write or a close can fail with all the same:
// a FUSE server may answer with any number up to 511, the kernel's own such as ENOTSUPP (524)
// reach programs, and a system call's error is any number up to 4095 (MAX_ERRNO). 300, 511, 524
// and 4095 are in every run; two more up to 511 and two above are drawn from the seed (draw.h),
// each number once. Left out of the draw are the kernel's restart codes (512 to 516), which it
// turns into EINTR or a restart of the call before any program sees them.
const std::vector<int>& unnamed_errnos();

// Whether an error of unnamed_errnos() was drawn, so that a failure it meets names the seed.
bool drawn(int error);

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
