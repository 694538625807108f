// grade: reports on its one fixed grade, 110, as the line "Bad Data".
//
// Start-up is all this program does, so the line goes through C's stdout, which costs nothing to
// set up, rather than <iostream>, which adds its own stream objects and locale in front of the
// same buffer. The C library's headers are included as they are, because the C++ wrappers such
// as <cstdio> are made for one C library, and grade is built against more than one.

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main() {
  // The grade is fixed and only ever has this one report, so the line is written as it stands.
  [[maybe_unused]] const int32_t grade = 110;

  // The stream's own buffer would cost system calls at the first write: a terminal check with
  // musl; with glibc a stat, a terminal check and the buffer from malloc, whose first use in a
  // dynamic program grows the heap (static glibc has set its heap up before main regardless). A
  // line this short needs none of them. At 128 bytes and up, glibc keeps a short string in the
  // buffer rather than writing it through, so the line still leaves in one write at the flush.
  // Should this fail, the default buffer serves just as well.
  static char buffer[256];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  // A report that never arrived must not look delivered: a caller such as `grade > file || alert`
  // relies on the status. NFS, CIFS and FUSE file systems may accept the write and report its
  // failure only when the descriptor is closed, so stdout is closed here and that is checked too.
  // A failed write leaves nothing buffered, so skipping the close then means no retry at exit.
  if (fputs("Bad Data", stdout) != EOF && fputc('\n', stdout) != EOF && fflush(stdout) == 0 &&
      fclose(stdout) == 0) {
    return EXIT_SUCCESS;
  }

  // The program's own name, not argv[0], and the C locale's wording: setlocale is never called,
  // so what a script sees does not depend on how it was started or on its caller's language.
  // Each of the calls above fails only where a write or the close did, which leaves its errno.
  fprintf(stderr, "grade: write error: %s\n", strerror(errno));
  return EXIT_FAILURE;
}
