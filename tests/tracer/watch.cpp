// The processor's watch on what the program was handed (child::Watch). DR0 watches the slot of
// argv[1] from the exec stop on: no C library's start-up reads it. The other places every
// start-up reads, so DR1 to DR3 watch them only once it is over: from the first of the program's
// own initialisers that runs, each found by a breakpoint planted once the program is loaded and
// relocated, at its entry point; else from main. A slot is watched for 8 bytes, a string's first
// byte alone, which any read of the string takes in; the processor traps just after the
// instruction that made the access, and DR6 says which register fired.
#include <signal.h>
#include <stddef.h>
#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/user.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "program/platform.h"
#include "tracer/breakpoint.h"
#include "tracer/tracee.h"

#if GRADE_TESTS_X86_64
namespace child::detail {

namespace {

constexpr std::size_t kSlots = 4;

// DR7's bits for debug register i: enabled for this thread, trapping on a read or a write, of 8
// bytes or of 1.
unsigned long long enable_bits(std::size_t i, unsigned length) {
  const unsigned long long size = length == 8 ? 2 : 0;
  return (1ULL << (2 * i)) | (3ULL << (16 + 4 * i)) | (size << (18 + 4 * i));
}

void set_debug_register(pid_t pid, std::size_t i, unsigned long long value) {
  const std::size_t offset = offsetof(struct user, u_debugreg) + i * sizeof(long);
  if (ptrace(PTRACE_POKEUSER, pid, offset, value) != 0) {
    fail("ptrace(PTRACE_POKEUSER) of debug register DR" + std::to_string(i) +
         " (the processor, or the virtual machine it is, must let a tracer set its debug "
         "registers)");
  }
}

unsigned long long debug_register(pid_t pid, std::size_t i) {
  const std::size_t offset = offsetof(struct user, u_debugreg) + i * sizeof(long);
  errno = 0;
  const long value = ptrace(PTRACE_PEEKUSER, pid, offset, nullptr);
  if (errno != 0) fail("ptrace(PTRACE_PEEKUSER) of debug register DR" + std::to_string(i));
  return static_cast<unsigned long long>(value);
}

// A place handed to the program, as a touch of it is told.
struct Place {
  unsigned long long address;
  unsigned length;  // 8 for a slot, 1 for a string's first byte
  std::string name;
};

class Watcher : public Concern {
 public:
  Watcher(const Watch& watch, Outcome& outcome) : watch_(watch), watched_(outcome.watched) {}

  bool stepping() const override { return finder_.has_value(); }

  void exec(pid_t pid, const Stack& stack) override {
    base_ = aux_value(stack, AT_ENTRY) - watch_.entry;
    // The kernel gives a program started with no arguments an empty argv[0] of its own, so argc
    // is at least 1 and argv[1]'s slot, its null pointer then, is always there.
    watch_place(pid, 0, {stack.argv + 8, 8, "argv[1], the slot"});
    set_debug_register(pid, 7, dr7_);
    slots_ = {stack.argv, stack.envp, stack.auxv};
    entry_.plant(pid, base_ + watch_.entry);
    if (watch_.main) {
      watched_.main = "main at " + hex(base_ + *watch_.main) + ", from the symbol table";
      main_.plant(pid, base_ + *watch_.main);
    }
  }

  bool trap(pid_t pid, const siginfo_t& info) override {
    if (finder_) {
      const std::optional<unsigned long long> main = finder_->step(pid);
      if (main) {
        finder_.reset();
        watched_.main = "main at " + hex(*main) +
                        ", as the C library's start-up is handed it in rdi (no symbol for it)";
        main_.plant(pid, *main);
      }
      return true;
    }
    if (entry_.reached(pid, info)) {
      plant_initialisers(pid);
      if (!watch_.main) {
        finder_.emplace(base_ + watch_.code_begin, base_ + watch_.code_end, base_ + watch_.entry);
      }
      return true;
    }
    for (std::size_t i = 0; i < initialisers_.size(); ++i) {
      if (!initialisers_[i].first.reached(pid, info)) continue;
      for (auto& [other, name] : initialisers_) {
        if (other.planted()) other.take_out(pid);
      }
      arm(pid, initialisers_[i].second);
      return true;
    }
    if (main_.reached(pid, info)) {
      watched_.at_main = true;
      if (watched_.from.empty()) arm(pid, "main, the program having no initialiser of its own");
      return true;
    }
    if (info.si_code != TRAP_HWBKPT) return false;
    const unsigned long long status = debug_register(pid, 6);
    bool ours = false;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if ((status & (1ULL << i)) == 0 || (dr7_ & enable_bits(i, places_[i].length)) == 0) continue;
      ours = true;
      touched(pid, i);
    }
    set_debug_register(pid, 6, 0);
    return ours;
  }

 private:
  // The first entries of the program's arrays of initialisers hold their addresses as the loader
  // relocated them, which at the entry point it has; a static program's C library runs its
  // preinit array too, before the init function, then its init array.
  void plant_initialisers(pid_t pid) {
    const auto plant = [&](unsigned long long address, const std::string& name) {
      for (const auto& [planted, ignored] : initialisers_) {
        if (planted.address() == address) return;
      }
      initialisers_.emplace_back();
      initialisers_.back().first.plant(pid, address);
      initialisers_.back().second = name + " at " + hex(address);
    };
    const auto first_of = [&](std::uint64_t array) {
      return peek(pid, base_ + array, "the first entry of the program's initialisers");
    };
    if (watch_.preinit_array != 0)
      plant(first_of(watch_.preinit_array), "its preinit array's first");
    if (watch_.init != 0) plant(base_ + watch_.init, "its init function");
    if (watch_.init_array != 0) plant(first_of(watch_.init_array), "its init array's first");
  }

  // The places the C library's start-up has read, watched from here on: this run's turn of them.
  void arm(pid_t pid, const std::string& from) {
    std::vector<Place> slots{{slots_[0], 8, "argv[0], the slot"},
                             {slots_[1], 8, "envp[0], the slot"},
                             {slots_[2], 8, "auxv[0], the slot"}};
    std::vector<Place> strings;
    const char* const what = "a string's address, for the watch";
    const unsigned long long name = peek(pid, slots_[0], what);
    if (name != 0) {
      strings.push_back({name, 1, "argv[0]'s string, its first byte"});
      const std::string text = read_string(pid, name);
      const std::size_t slash = text.rfind('/');
      if (slash != std::string::npos && slash + 1 < text.size()) {
        strings.push_back({name + slash + 1, 1, "argv[0]'s last component, its first byte"});
      }
    }
    const unsigned long long variable = peek(pid, slots_[1], what);
    if (variable != 0) strings.push_back({variable, 1, "envp[0]'s string, its first byte"});
    std::vector<Place> turn = watch_.turn % 2 == 0 ? slots : strings;
    const std::vector<Place>& rest = watch_.turn % 2 == 0 ? strings : slots;
    turn.insert(turn.end(), rest.begin(), rest.end());
    std::string which;
    for (std::size_t i = 1; i < kSlots && i <= turn.size(); ++i) {
      watch_place(pid, i, turn[i - 1]);
      which += (which.empty() ? "" : "; ") + turn[i - 1].name;
    }
    set_debug_register(pid, 7, dr7_);
    watched_.from = from + " (" + which + ")";
  }

  // Set in DR7 by the caller, once for all the places it watches.
  void watch_place(pid_t pid, std::size_t i, Place place) {
    set_debug_register(pid, i, place.address);
    dr7_ |= enable_bits(i, place.length);
    places_[i] = std::move(place);
  }

  // Noted once, and the place's watch then taken off, so that a loop over the arguments costs
  // one trap and the program runs on to its end as it would.
  void touched(pid_t pid, std::size_t i) {
    const unsigned long long rip = registers(pid).rip;
    std::string where = "the instruction before " + hex(rip);
    if (rip >= base_ + watch_.code_begin && rip < base_ + watch_.code_end) {
      where += " (" + hex(rip - base_) + " in the program as linked)";
    } else {
      where += " (outside the program's own code: a shared library's)";
    }
    watched_.touched.push_back(places_[i].name + " at " + hex(places_[i].address) +
                               ", read or written by " + where);
    dr7_ &= ~enable_bits(i, places_[i].length);
    set_debug_register(pid, 7, dr7_);
  }

  Watch watch_;
  Outcome::Watched& watched_;
  unsigned long long base_ = 0;
  std::array<unsigned long long, 3> slots_{};  // argv[0]'s, envp[0]'s and auxv[0]'s slots
  std::array<Place, kSlots> places_{};
  unsigned long long dr7_ = 0;
  Breakpoint entry_;
  Breakpoint main_;
  std::vector<std::pair<Breakpoint, std::string>> initialisers_;
  std::optional<MainFinder> finder_;
};

}  // namespace

std::unique_ptr<Concern> watch(const Watch& watch, Outcome& outcome) {
  return std::make_unique<Watcher>(watch, outcome);
}

}  // namespace child::detail
#endif
