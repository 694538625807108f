/*
 * Stateless wrappers that keep glibc-specific names and types out of their callers.
 */
#include "libc.h"

#include <string.h>
#include <sys/resource.h>

#include <string>

namespace libc {

std::string signal_name(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : "signal_" + std::to_string(signal);
}

int set_limit(int resource, const rlimit& value) {
  // An int does not convert implicitly to glibc's enum; failure returns -1 with errno set.
  return setrlimit(static_cast<__rlimit_resource_t>(resource), &value);
}

}  // namespace libc
