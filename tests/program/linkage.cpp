// grade_linkage PROGRAM: says how an x86-64 program is linked, as one of "static-musl",
// "static-glibc" and "dynamic", for scripts that must know which C library's grade they have.
// Exits 2, naming the path, when the file cannot be read or is no x86-64 ELF program.

#include <exception>
#include <iostream>

#include "program/elf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: grade_linkage PROGRAM\n";
    return 2;
  }
  try {
    std::cout << elf::name(elf::read(argv[1]).linkage) << '\n' << std::flush;
  } catch (const std::exception& e) {
    std::cerr << "grade_linkage: " << e.what() << '\n';
    return 2;
  }
  if (!std::cout) {
    std::cerr << "grade_linkage: write error\n";
    return 2;
  }
  return 0;
}
