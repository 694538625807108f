// Names system calls by number, for messages about what a traced program did.
#pragma once

#include <string>

namespace child {

// "write" for 1, say; "system call N" for a number the kernel headers give no name.
std::string syscall_name(long nr);

}  // namespace child
