// What the suite asks of its own C library beyond the standard: the calls that only glibc has, or
// that glibc declares otherwise than the rest, so that the tests build against glibc and musl alike
// with a change to libc.cpp alone.
#pragma once

#include <sys/resource.h>

#include <string>

namespace libc {

// "TERM" for SIGTERM, say, as glibc names it on either C library; "signal_N" for a number it has
// no name for.
std::string signal_name(int signal);

// setrlimit with the resource as the int that RLIMIT_* is everywhere but in glibc's C++ headers.
int set_limit(int resource, const rlimit& value);

}  // namespace libc
