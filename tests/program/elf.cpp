#include "program/elf.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace elf {

namespace {

// A copy of the object at offset, or false where the file is too short to hold it: a truncated
// or hostile file is reported, never read past.
template <typename T>
bool at(const std::string& image, std::uint64_t offset, T& object) {
  if (offset > image.size() || image.size() - offset < sizeof object) return false;
  std::memcpy(&object, image.data() + offset, sizeof object);
  return true;
}

std::string contents(const std::string& path) {
  const auto failed = [&path](const char* what) {
    return NotAProgram(path + ": " + what + ": " + std::strerror(errno));
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failed("cannot be opened");
  std::string image;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    throw failed("cannot be examined");
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    throw NotAProgram(path + ": not a regular file");
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      throw failed("cannot be read");
    }
    if (n == 0) break;
    image.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return image;
}

// The file offset of a virtual address, through the segment that loads it; 0 where none does.
std::uint64_t offset_of(std::uint64_t address, const std::vector<Elf64_Phdr>& loads) {
  for (const Elf64_Phdr& load : loads) {
    if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz) {
      return load.p_offset + (address - load.p_vaddr);
    }
  }
  return 0;
}

// The dynamic section's entries, up to DT_NULL or as far as the file holds them.
std::vector<Elf64_Dyn> dynamic_entries(const std::string& image, const Elf64_Phdr& dynamic) {
  std::vector<Elf64_Dyn> entries;
  const std::uint64_t end = dynamic.p_offset + dynamic.p_filesz;
  for (std::uint64_t offset = dynamic.p_offset; offset + sizeof(Elf64_Dyn) <= end;
       offset += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry;
    if (!at(image, offset, entry) || entry.d_tag == DT_NULL) break;
    entries.push_back(entry);
  }
  return entries;
}

// Whether one of the libraries the dynamic section needs is a sanitizer's shared runtime (a
// runtime linked in statically, as clang does by default, names none).
bool sanitized(const std::string& image, const Elf64_Phdr& dynamic,
               const std::vector<Elf64_Phdr>& loads) {
  std::vector<std::uint64_t> needed;
  std::uint64_t strings = 0;
  for (const Elf64_Dyn& entry : dynamic_entries(image, dynamic)) {
    if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_STRTAB) strings = offset_of(entry.d_un.d_ptr, loads);
  }
  if (strings == 0) return false;
  for (const std::uint64_t name : needed) {
    if (strings + name >= image.size()) continue;
    const char* text = image.data() + strings + name;
    const std::string library(text, strnlen(text, image.size() - strings - name));
    for (const char* runtime :
         {"libasan.", "libubsan.", "libtsan.", "liblsan.", "libhwasan.", "libclang_rt."}) {
      if (library.rfind(runtime, 0) == 0) return true;
    }
  }
  return false;
}

// The address of the function `main` in the symbol table, or in the dynamic one where a program
// exports it; none where the program is stripped. Only defined functions count: a dynamic library
// may name a `main` it needs from elsewhere.
std::optional<std::uint64_t> main_address(const std::string& image, const Elf64_Ehdr& header) {
  if (header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr)) return std::nullopt;
  std::vector<Elf64_Shdr> sections;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!at(image, header.e_shoff + std::uint64_t{i} * header.e_shentsize, section)) {
      return std::nullopt;
    }
    sections.push_back(section);
  }
  for (const std::uint32_t type : {std::uint32_t{SHT_SYMTAB}, std::uint32_t{SHT_DYNSYM}}) {
    for (const Elf64_Shdr& table : sections) {
      if (table.sh_type != type || table.sh_link >= sections.size() ||
          table.sh_entsize < sizeof(Elf64_Sym)) {
        continue;
      }
      const Elf64_Shdr& names = sections[table.sh_link];
      for (std::uint64_t offset = table.sh_offset;
           offset + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
           offset += table.sh_entsize) {
        Elf64_Sym symbol;
        if (!at(image, offset, symbol)) break;
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
            symbol.st_name >= names.sh_size || names.sh_offset + symbol.st_name >= image.size()) {
          continue;
        }
        const char* name = image.data() + names.sh_offset + symbol.st_name;
        if (strnlen(name, image.size() - names.sh_offset - symbol.st_name) == 4 &&
            std::memcmp(name, "main", 4) == 0) {
          return symbol.st_value;
        }
      }
    }
  }
  return std::nullopt;
}

struct Initialisers {
  std::uint64_t init = 0;
  std::uint64_t preinit_array = 0;
  std::uint64_t init_array = 0;
};

// From the dynamic section, where the loader and the C library's start-up take them.
Initialisers dynamic_initialisers(const std::string& image, const Elf64_Phdr& dynamic) {
  Initialisers found;
  std::uint64_t preinit_size = 0;
  std::uint64_t init_size = 0;
  for (const Elf64_Dyn& entry : dynamic_entries(image, dynamic)) {
    if (entry.d_tag == DT_INIT) found.init = entry.d_un.d_ptr;
    if (entry.d_tag == DT_PREINIT_ARRAY) found.preinit_array = entry.d_un.d_ptr;
    if (entry.d_tag == DT_PREINIT_ARRAYSZ) preinit_size = entry.d_un.d_val;
    if (entry.d_tag == DT_INIT_ARRAY) found.init_array = entry.d_un.d_ptr;
    if (entry.d_tag == DT_INIT_ARRAYSZ) init_size = entry.d_un.d_val;
  }
  if (preinit_size < 8) found.preinit_array = 0;
  if (init_size < 8) found.init_array = 0;
  return found;
}

// From the section headers, by type and, for .init, by name: a static program has no dynamic
// section, and its start-up finds them by symbols that the link resolved.
Initialisers section_initialisers(const std::string& image, const Elf64_Ehdr& header) {
  Initialisers found;
  if (header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr)) return found;
  Elf64_Shdr names;
  if (!at(image, header.e_shoff + std::uint64_t{header.e_shstrndx} * header.e_shentsize, names)) {
    return found;
  }
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!at(image, header.e_shoff + std::uint64_t{i} * header.e_shentsize, section)) break;
    if (section.sh_type == SHT_PREINIT_ARRAY && section.sh_size >= 8) {
      found.preinit_array = section.sh_addr;
    }
    if (section.sh_type == SHT_INIT_ARRAY && section.sh_size >= 8) {
      found.init_array = section.sh_addr;
    }
    const std::uint64_t name = names.sh_offset + section.sh_name;
    if (section.sh_type == SHT_PROGBITS && section.sh_name < names.sh_size &&
        name + sizeof ".init" <= image.size() &&
        std::memcmp(image.data() + name, ".init", sizeof ".init") == 0) {
      found.init = section.sh_addr;
    }
  }
  return found;
}

// The ELF header of an x86-64 program, or why the file is none.
Elf64_Ehdr program_header(const std::string& image, const std::string& path) {
  unsigned char ident[EI_NIDENT];
  if (!at(image, 0, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    throw NotAProgram(path + ": not an ELF file");
  }
  if (ident[EI_CLASS] == ELFCLASS32) {
    throw NotAProgram(path + ": a 32-bit ELF file; only x86-64 programs are read");
  }
  if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB) {
    throw NotAProgram(path + ": not a 64-bit little-endian ELF file");
  }
  Elf64_Ehdr header;
  if (!at(image, 0, header)) throw NotAProgram(path + ": too short for an ELF header");
  if (header.e_machine != EM_X86_64) {
    throw NotAProgram(path + ": an ELF file for another machine (e_machine " +
                      std::to_string(header.e_machine) + "), not x86-64");
  }
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
    throw NotAProgram(path + ": an ELF file that is no program (e_type " +
                      std::to_string(header.e_type) + ")");
  }
  if (header.e_phnum == 0 || header.e_phentsize < sizeof(Elf64_Phdr)) {
    throw NotAProgram(path + ": an ELF file without program headers");
  }
  return header;
}

// What the program headers say: the loader it names, its loaded and dynamic segments, and
// whether it carries glibc's ABI tag note.
struct Segments {
  std::string loader;
  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> dynamic;
  bool abi_tag = false;
};

bool glibc_abi_tag(const char* bytes, std::uint64_t size) {
  for (std::uint64_t n = 0; n + sizeof(Elf64_Nhdr) <= size;) {
    Elf64_Nhdr note;
    std::memcpy(&note, bytes + n, sizeof note);
    const std::uint64_t name_at = n + sizeof note;
    if (note.n_type == NT_GNU_ABI_TAG && note.n_namesz == 4 && name_at + 4 <= size &&
        std::memcmp(bytes + name_at, "GNU", 4) == 0) {
      return true;
    }
    n = name_at + ((std::uint64_t{note.n_namesz} + 3) & ~std::uint64_t{3}) +
        ((std::uint64_t{note.n_descsz} + 3) & ~std::uint64_t{3});
  }
  return false;
}

Segments segments(const std::string& image, const Elf64_Ehdr& header, const std::string& path) {
  Segments found;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (!at(image, header.e_phoff + std::uint64_t{i} * header.e_phentsize, segment)) {
      throw NotAProgram(path + ": its program headers run past the end of the file");
    }
    if (segment.p_offset > image.size() || image.size() - segment.p_offset < segment.p_filesz) {
      throw NotAProgram(path + ": a segment runs past the end of the file");
    }
    const char* bytes = image.data() + segment.p_offset;
    if (segment.p_type == PT_INTERP) found.loader.assign(bytes, strnlen(bytes, segment.p_filesz));
    if (segment.p_type == PT_LOAD) found.loads.push_back(segment);
    if (segment.p_type == PT_DYNAMIC) found.dynamic = segment;
    if (segment.p_type == PT_NOTE && glibc_abi_tag(bytes, segment.p_filesz)) found.abi_tag = true;
  }
  return found;
}

}  // namespace

// A dynamic program names its loader; a static glibc program carries glibc's ABI tag note, which
// musl's start files lack.
Program read(const std::string& path) {
  const std::string image = contents(path);
  const Elf64_Ehdr header = program_header(image, path);
  const Segments found = segments(image, header, path);
  Program program;
  if (!found.loader.empty()) {
    program.linkage = Linkage::dynamic;
    program.library =
        found.loader.find("ld-musl") != std::string::npos ? CLibrary::musl : CLibrary::glibc;
    program.sanitized = found.dynamic && sanitized(image, *found.dynamic, found.loads);
  } else {
    program.linkage = found.abi_tag ? Linkage::static_glibc : Linkage::static_musl;
    program.library = found.abi_tag ? CLibrary::glibc : CLibrary::musl;
  }
  program.entry = header.e_entry;
  program.main = main_address(image, header);
  const Initialisers initialisers = found.dynamic ? dynamic_initialisers(image, *found.dynamic)
                                                  : section_initialisers(image, header);
  program.init = initialisers.init;
  program.preinit_array = initialisers.preinit_array;
  program.init_array = initialisers.init_array;
  for (const Elf64_Phdr& load : found.loads) {
    if ((load.p_flags & PF_X) == 0) continue;
    if (program.code_end == 0 || load.p_vaddr < program.code_begin)
      program.code_begin = load.p_vaddr;
    program.code_end = std::max(program.code_end, load.p_vaddr + load.p_memsz);
  }
  return program;
}

const char* name(Linkage linkage) {
  switch (linkage) {
    case Linkage::static_musl:
      return "static-musl";
    case Linkage::static_glibc:
      return "static-glibc";
    case Linkage::dynamic:
      return "dynamic";
  }
  return "unknown";
}

}  // namespace elf
