// The child's side of starting it, between fork and exec, and its report of a step that failed.
#pragma once

#include <linux/filter.h>

#include <string>

#include "child/child.h"

namespace child::detail {

// Places the descriptors, sets the signals, limits, directory, the processor's counter, tracing
// (where traced, stopped until its tracer is ready) and the fault filter (where given), and
// execs; reports a step that fails through report, and ends. Between fork and exec only
// async-signal-safe calls are made.
[[noreturn]] void become_child(const char* path, char* const argv[], char* const envp[],
                               const Options& options, bool traced, const sock_fprog* filter,
                               int report);

// Throws, naming the step that failed in the child and its errno, as the child reported them
// before exec; returns where no step failed. Once the child has ended, so that report meets end
// of file.
void throw_if_set_up_failed(int report, const std::string& path);

}  // namespace child::detail
