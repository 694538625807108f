// The machine the suite's system-call numbers, seccomp filter and tracer registers are written
// for. Built for any other, the runs that need no tracing still run, and those that do fail saying
// why, so the one test is made in one place.
#pragma once

#if defined(__x86_64__)
#define GRADE_TESTS_X86_64 1
#else
#define GRADE_TESTS_X86_64 0
#endif
