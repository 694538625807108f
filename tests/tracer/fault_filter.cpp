/*
 * Builds the filter as straight-line code: an architecture check, one five-instruction block per
 * fault, then an allow, so the first fault that matches decides.
 */
#include "tracer/fault_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>

#include <cstddef>
#include <cstdint>

namespace child::detail {

std::vector<sock_filter> fault_filter(const std::vector<FilteredFault>& faults) {
  const auto load = [](std::uint32_t offset) -> sock_filter {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
  };
  std::vector<sock_filter> program{
      load(offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  // A wrong call number skips 3 instructions and a wrong descriptor 1, both landing just past this
  // block, so a change in its length means recounting them. Each block loads nr afresh, as the one
  // before may have left args[0] in the accumulator.
  for (const FilteredFault& fault : faults) {
    // The descriptor is an int, so the low half of the 64-bit argument is all the kernel uses.
    const std::vector<sock_filter> match{
        load(offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.syscall), 0, 3),
        load(offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)),
    };
    program.insert(program.end(), match.begin(), match.end());
  }
  // Where the last block's skips land; two faults make 3 + 2 * 5 + 1 = 14 instructions.
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

}  // namespace child::detail
