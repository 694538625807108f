// What grade is measured against: a program that puts its line out through the C library's stdio
// with the very calls grade makes, and ends as grade does, built beside grade with the same
// compiler, flags and link. What it asks of the kernel, what it takes of memory, and the least
// stack, data and address space it runs in are then the C library's, the loader's and the
// machine's (a dynamic program maps the loader's whole cache of installed libraries, say), so the
// tests run it under each run's own conditions and hold grade to what it does and a margin, rather
// than to what one release of one C library did on one machine.
//
// The same calls, not merely the same work: a static C library lays out the code of each stdio
// function where its archive puts it, and the kernel maps a file's pages in windows of 64 KiB
// around each fault, so a call of grade's that the reference lacked would count a window of the
// C library's code against grade.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "expected.h"

int main() {
  static char buffer[256];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  if (fputs(expected::kLine, stdout) != EOF && fputc('\n', stdout) != EOF && fflush(stdout) == 0 &&
      fclose(stdout) == 0) {
    return expected::kDelivered;
  }
  fprintf(stderr, "%s%s\n", expected::kDiagnosticLead, strerror(errno));
  return expected::kFailed;
}
