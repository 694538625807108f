/* The least a program can do to report: one write of the line, then exit. Linked statically, it is
 * the floor that grade's start-up is measured against. */
#include <unistd.h>

int main(void) {
  static const char line[] = "Bad Data\n";
  return write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
