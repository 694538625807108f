// grade: reports on its one fixed grade, 110, as the line "Bad Data".
//
// The line goes through C's stdout: <iostream> would only add its own stream objects and locale
// set-up in front of the same buffer, and start-up is all this program does. Nothing here uses the
// C++ runtime, which is why the build links grade as a C program.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  // The grade is fixed and only ever has this one report, so the line is written as it stands.
  [[maybe_unused]] const std::int32_t grade = 110;

  // The stream's own buffer would cost a stat, a terminal check and a heap allocation at the first
  // write; a line this short needs none of them. At 128 bytes and up, glibc keeps a short string in
  // the buffer rather than writing it through, so the line still leaves in one write at the flush.
  // Should this fail, the default buffer serves just as well.
  static char buffer[256];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  // Cleared so that a failure which leaves no error number is told apart from one that does.
  errno = 0;

  // A report that never arrived must not look delivered: a caller such as `grade > file || alert`
  // relies on the status. NFS, CIFS and FUSE file systems may accept the write and report its
  // failure only when the descriptor is closed, so stdout is closed here and that is checked too.
  // A failed write leaves nothing buffered, so skipping the close then means no retry at exit.
  if (std::fputs("Bad Data", stdout) != EOF && std::fputc('\n', stdout) != EOF &&
      std::fflush(stdout) == 0 && std::fclose(stdout) == 0) {
    return EXIT_SUCCESS;
  }

  const int error = errno;
  if (error != 0) {
    std::fprintf(stderr, "grade: write error: %s\n", std::strerror(error));
  } else {
    std::fputs("grade: write error\n", stderr);
  }
  return EXIT_FAILURE;
}
