/* A program whose own constructor reads its environment before main, as a C++ initialiser at file
   scope does, linked stripped: the watch's own test runs it to see the read from the first of a
   program's own code, found without a symbol. */
#include <stdlib.h>

static int asked;

__attribute__((constructor)) static void look(void) { asked = getenv("WATCH_PROBE") != NULL; }

int main(void) { return asked ? 3 : 0; }
