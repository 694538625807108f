#include "inputs.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "run.h"
#include "sinks.h"

namespace suite {

const OtherNames& OtherNames::made() {
  static const OtherNames names;
  return names;
}

OtherNames::OtherNames() : dir_(temp_dir() + "grade-names-XXXXXX") {
  if (mkdtemp(dir_.data()) == nullptr) failed("mkdtemp " + dir_);
  const std::filesystem::path program = std::filesystem::absolute(suite::program());
  std::filesystem::create_symlink(program, link());
  // Copied whole and closed before any run, so that no writer holds it open when it is run.
  std::filesystem::copy_file(program, copy());
}

OtherNames::~OtherNames() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace suite
