// What grade is measured against: the least program that puts its line out through the C
// library's stdio and ends as grade does, built beside grade with the same compiler, flags and
// link. What it takes of memory, and the least stack, data and address space it runs in, are the
// C library's, the loader's and the machine's (a dynamic program maps the loader's whole cache of
// installed libraries, say), so the tests measure it where they run and hold grade to its figures
// and a margin, rather than to figures that held on one machine.
//
// Unbuffered, so that no buffer is counted against grade: with glibc a buffered stream takes its
// buffer from malloc, whose first use grows the heap, and grade owes its own buffer to the margin.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (fputs("Bad Data\n", stdout) != EOF && fclose(stdout) == 0) return EXIT_SUCCESS;
  fprintf(stderr, "grade: write error: %s\n", strerror(errno));
  return EXIT_FAILURE;
}
