// What the suite asks of its own C library beyond the standard. The tests are built with glibc,
// whichever C library grade itself is linked with; these are the calls that only glibc has, so
// that building the tests against another C library is a change to libc.cpp alone.
#pragma once

#include <sys/resource.h>

#include <string>

namespace libc {

// "TERM" for SIGTERM, say; "signal_N" for a number it has no name for.
std::string signal_name(int signal);

// setrlimit with the resource as the int that RLIMIT_* is everywhere but in glibc's C++ headers.
int set_limit(int resource, const rlimit& value);

}  // namespace libc
