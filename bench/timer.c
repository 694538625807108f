/* Times programs' whole runs, start to reaped exit, in one loop: every round runs each program
 * once, in an order that rotates from round to round, so drift on a noisy machine falls on all of
 * them alike. Standard output goes to /dev/null.
 *
 *   timer ROUNDS NAME PATH [ARG...] [-- NAME PATH [ARG...]]...
 *
 * prints, for each program, a line "NAME MEDIAN_NS PEAK_RSS_KIB".
 *
 * Peak RSS is not taken from wait4: after a vfork-style spawn the kernel folds the parent's high
 * water mark into the child's, so every small program would show the spawner's own size. Instead
 * one more run of each is stopped at its exit, under ptrace, and its own VmHWM is read. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct program {
  const char *name;
  char **argv; /* the path, its arguments, NULL */
  long long *ns;
};

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
  const long long x = *(const long long *)a, y = *(const long long *)b;
  return (x > y) - (x < y);
}

static int run_once(struct program *p, const posix_spawn_file_actions_t *actions, long long *ns) {
  pid_t pid;
  int status;
  const long long start = now_ns();
  const int error = posix_spawn(&pid, p->argv[0], actions, NULL, p->argv, environ);
  if (error != 0) {
    fprintf(stderr, "timer: row %s: %s: %s\n", p->name, p->argv[0], strerror(error));
    return -1;
  }
  if (waitpid(pid, &status, 0) != pid) {
    perror("timer: waitpid");
    return -1;
  }
  *ns = now_ns() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "timer: row %s: %s did not exit with status 0\n", p->name, p->argv[0]);
    return -1;
  }
  return 0;
}

/* VmHWM of the process, in KiB, or -1. */
static long high_water_kib(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "r");
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

static long peak_rss_kib(const struct program *p) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) _exit(126);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(p->argv[0], p->argv);
    _exit(127);
  }
  long kib = -1;
  int status;
  int reaped = 0;
  /* The first stop is the exec; the next, asked for here, is the exit, with the memory still
   * mapped. */
  if (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, NULL, NULL);
    for (;;) {
      if (waitpid(pid, &status, 0) != pid) break;
      if (!WIFSTOPPED(status)) {
        reaped = 1;
        break;
      }
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kib = high_water_kib(pid);
      ptrace(PTRACE_CONT, pid, NULL, NULL);
    }
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return kib;
}

static int usage(void) {
  fprintf(stderr, "usage: timer ROUNDS NAME PATH [ARG...] [-- NAME PATH [ARG...]]...\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc < 4) return usage();
  const int rounds = atoi(argv[1]);
  if (rounds < 1) {
    fprintf(stderr, "timer: ROUNDS must be a positive number\n");
    return 2;
  }
  struct program *programs = calloc((size_t)argc, sizeof *programs);
  if (programs == NULL) return 1;
  int count = 0;
  /* Each "--" ends one program's arguments: it is overwritten by the NULL that execv needs. */
  for (int i = 2; i < argc;) {
    if (i + 1 >= argc || strcmp(argv[i + 1], "--") == 0) return usage();
    struct program *p = &programs[count++];
    p->name = argv[i];
    p->argv = &argv[i + 1];
    p->ns = calloc((size_t)rounds, sizeof *p->ns);
    if (p->ns == NULL) return 1;
    int end = i + 2;
    while (end < argc && strcmp(argv[end], "--") != 0) ++end;
    if (end < argc) argv[end] = NULL;
    i = end + 1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < count; ++k) {
      struct program *p = &programs[(round + k) % count];
      if (run_once(p, &actions, &p->ns[round]) != 0) return 1;
    }
  }

  for (int i = 0; i < count; ++i) {
    qsort(programs[i].ns, (size_t)rounds, sizeof *programs[i].ns, by_value);
    printf("%s %lld %ld\n", programs[i].name, programs[i].ns[rounds / 2],
           peak_rss_kib(&programs[i]));
  }
  return 0;
}
