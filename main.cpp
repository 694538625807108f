// grade: reports on its one fixed grade, 110, as the line "Bad Data".

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main() {
  // The grade is fixed and only ever has this one report, so the line is written as it stands.
  [[maybe_unused]] const std::int32_t grade = 110;

  // Cleared so that a failure which leaves no error number is told apart from one that does.
  errno = 0;
  std::cout << "Bad Data" << std::endl;

  // A report that never arrived must not look delivered: a caller such as `grade > file || alert`
  // relies on the status, so a failed write or flush is named on stderr and the exit is 1.
  if (!std::cout) {
    const int error = errno;
    if (error != 0) {
      std::fprintf(stderr, "grade: write error: %s\n", std::strerror(error));
    } else {
      std::fputs("grade: write error\n", stderr);
    }
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
