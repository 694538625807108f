// Names x86-64 system calls, for messages about what a traced program did.
#pragma once

#include <string>

namespace child {

// "write" for 1, say; "system call N" for a number x86-64 does not use.
std::string syscall_name(long nr);

}  // namespace child
