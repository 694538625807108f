// The program under test as its file tells (tests/program/), a leaf every layer may include, with
// platform.h, the machine the suite is written for.
//
// How an x86-64 program is linked and which C library's words it uses, told from its ELF headers
// alone: the program is never run for it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace elf {

enum class Linkage { static_musl, static_glibc, dynamic };
enum class CLibrary { glibc, musl };

struct Program {
  Linkage linkage = Linkage::static_musl;
  CLibrary library = CLibrary::musl;  // a dynamic program's, from the loader it names
  // Linked with a sanitizer's runtime (libasan, libubsan, ...), which needs what it needs and
  // runs a leak check at exit that no traced program can.
  bool sanitized = false;
  // Addresses as linked; a position-independent program adds its load base to each.
  std::uint64_t entry = 0;            // e_entry, where its C library's start-up begins
  std::optional<std::uint64_t> main;  // the symbol table's `main`; none in a stripped program
  // From the lowest to past the highest address of its executable segments.
  std::uint64_t code_begin = 0;
  std::uint64_t code_end = 0;
  // Where the program's own code first runs, once its C library's start-up is done: its
  // initialisers, from its dynamic section or, in a static program, its section headers, which
  // stripping keeps. The init function (DT_INIT, the .init section), and the arrays of pointers to
  // the others (DT_PREINIT_ARRAY, DT_INIT_ARRAY), each where it has an entry; 0 where there is
  // none. Addresses as linked, like the rest.
  std::uint64_t init = 0;
  std::uint64_t preinit_array = 0;
  std::uint64_t init_array = 0;
};

// A file that cannot be read, or is no 64-bit x86-64 ELF program; what() names the path and why.
class NotAProgram : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws NotAProgram.
Program read(const std::string& path);

// "static-musl", "static-glibc" or "dynamic".
const char* name(Linkage linkage);

}  // namespace elf
