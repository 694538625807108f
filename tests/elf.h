// How an x86-64 program is linked and which C library's words it uses, told from its ELF headers
// alone: the program is never run for it.
#pragma once

#include <stdexcept>
#include <string>

namespace elf {

enum class Linkage { static_musl, static_glibc, dynamic };
enum class CLibrary { glibc, musl };

struct Program {
  Linkage linkage;
  CLibrary library;  // a dynamic program's, from the loader it names
  // Linked with a sanitizer's runtime (libasan, libubsan, ...), which needs what it needs and
  // runs a leak check at exit that no traced program can.
  bool sanitized = false;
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
