#include "child/libc.h"

#include <signal.h>
#include <sys/resource.h>

#include <string>

namespace libc {

namespace {

struct Named {
  int number;
  const char* name;
};

// The names glibc's sigabbrev_np gives, which musl has no call for; written out for either, so
// that the suite's test names are the same on both.
const Named kSignals[] = {
    {SIGHUP, "HUP"},   {SIGINT, "INT"},       {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},
    {SIGTRAP, "TRAP"}, {SIGABRT, "ABRT"},     {SIGBUS, "BUS"},   {SIGFPE, "FPE"},
    {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},     {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},
    {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},     {SIGTERM, "TERM"}, {SIGSTKFLT, "STKFLT"},
    {SIGCHLD, "CHLD"}, {SIGCONT, "CONT"},     {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"},
    {SIGTTIN, "TTIN"}, {SIGTTOU, "TTOU"},     {SIGURG, "URG"},   {SIGXCPU, "XCPU"},
    {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"},
    {SIGPOLL, "POLL"}, {SIGPWR, "PWR"},       {SIGSYS, "SYS"},
};

template <std::size_t N>
const char* find(const Named (&table)[N], int number) {
  for (const Named& one : table) {
    if (one.number == number) return one.name;
  }
  return nullptr;
}

}  // namespace

std::string signal_name(int signal) {
  const char* name = find(kSignals, signal);
  return name != nullptr ? name : "signal_" + std::to_string(signal);
}

int set_limit(int resource, const rlimit& value) {
#ifdef __GLIBC__
  // glibc's C++ headers declare the resource as an enumeration of their own.
  return setrlimit(static_cast<__rlimit_resource_t>(resource), &value);
#else
  return setrlimit(resource, &value);
#endif
}

}  // namespace libc
