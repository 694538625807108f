/* The least a program can do to report: one write of the line, then exit. Linked statically, it is
 * the floor that grade's start-up is measured against. GRADE_LINE, the line with its newline, is
 * the build's. */
#include <unistd.h>

int main(void) {
  static const char line[] = GRADE_LINE;
  return write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
