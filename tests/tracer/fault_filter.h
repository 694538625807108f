// A fault the kernel makes: a seccomp filter, installed in the child before exec, that fails a
// system call with an error whenever its first argument is the fault's descriptor. A filter
// cannot count and never lets the call happen, so it suits faults that leave nothing changed.
#pragma once

#include <linux/filter.h>

#include <vector>

#include "child/child.h"

namespace child::detail {

// A classic BPF program for seccomp: each fault fails its system call when the first argument is
// the fault's descriptor; every other call is allowed. A call made for another architecture (a
// 32-bit program, say) kills the child, as its numbers mean other calls: the faults would be
// missed and the run would pass for the wrong reason.
std::vector<sock_filter> fault_filter(const std::vector<FilteredFault>& faults);

}  // namespace child::detail
