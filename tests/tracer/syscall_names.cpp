// The names come from the compiler's own <sys/syscall.h>, listed at build time by
// syscall-names.cmake, so that a refused call is named as the kernel's headers name it.
#include "tracer/syscall_names.h"

#include <string>

namespace child {

namespace {

struct Named {
  long nr;
  const char* name;
};

const Named kNames[] = {
#include "syscall_names.inc"
};

}  // namespace

std::string syscall_name(long nr) {
  for (const Named& named : kNames) {
    if (named.nr == nr) return named.name;
  }
  return "system call " + std::to_string(nr);
}

}  // namespace child
