// The tracer's changes to the new program's start: the values the kernel hands it in its
// auxiliary vector, changed at its exec before its first instruction, and the bytes every
// getrandom returns.
#include <sys/auxv.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

#include "program/platform.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

class StartChange : public Concern {
 public:
  explicit StartChange(const Start& start) : start_(start) {}

  bool stops_at_calls() const override { return start_.random_byte.has_value(); }

  void exec(pid_t pid, const Stack& stack) override {
    const char* const what = "the new program's auxiliary vector";
    bool secure_found = false;
    bool random_found = false;
    for (const Stack::Aux& entry : stack.aux) {
      if (entry.type == AT_SYSINFO_EHDR && start_.hide_vdso) poke(pid, entry.at, AT_IGNORE, what);
      if (entry.type == AT_SECURE && start_.secure) {
        poke(pid, entry.at + 8, 1, what);
        secure_found = true;
      }
      if (entry.type == AT_RANDOM && start_.random_byte) {
        fill(pid, entry.value, 16, *start_.random_byte);
        random_found = true;
      }
    }
    // The kernel gives every program both, so a vector without them was misread.
    if ((start_.secure && !secure_found) || (start_.random_byte && !random_found)) {
      errno = EINVAL;
      fail("finding AT_SECURE and AT_RANDOM in the new program's auxiliary vector");
    }
  }

  void entry(pid_t /*pid*/, long nr, const unsigned long long* args) override {
    buffer_ = nr == SYS_getrandom && start_.random_byte ? args[0] : 0;
  }

  void exit(pid_t pid, long long& result) override {
    if (buffer_ != 0 && result > 0) {
      fill(pid, buffer_, static_cast<std::size_t>(result), *start_.random_byte);
    }
    buffer_ = 0;
  }

 private:
  Start start_;
  unsigned long long buffer_ = 0;  // of the getrandom under way
};

}  // namespace

std::unique_ptr<Concern> change_start(const Start& start) {
  if (!start.changed()) return nullptr;
  return std::make_unique<StartChange>(start);
}

}  // namespace child::detail
#endif
