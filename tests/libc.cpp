#include "libc.h"

#include <string.h>
#include <sys/resource.h>

#include <string>

namespace libc {

std::string errno_name(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : "errno_" + std::to_string(error);
}

std::string signal_name(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : "signal_" + std::to_string(signal);
}

std::string glibc_words(int error) { return strerror(error); }

int set_limit(int resource, const rlimit& value) {
  return setrlimit(static_cast<__rlimit_resource_t>(resource), &value);
}

}  // namespace libc
