/* Times several commands side by side: round after round, each command runs
 * once per round (the order rotating from round to round), so that a slow
 * moment of the machine falls on all of them alike.
 *
 * Usage: runner ROUNDS WARMUP -- CMD [ARG...] [-- CMD [ARG...]]...
 * Prints one line per command, in the order given:
 *   <median µs> <first quartile µs> <third quartile µs> <runs not exiting 1>
 * Every command is expected to exit 1 (a request carried out). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 8 };

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Wall time of one run from spawn to exit; its exit status in *status. */
static double run_once(char** argv, int* status)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    const double start = now_us();
    if (posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(2);
    }
    waitpid(pid, status, 0);
    const double elapsed = now_us() - start;
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 5 || strcmp(argv[3], "--") != 0) {
        fprintf(stderr, "usage: runner ROUNDS WARMUP -- CMD [ARG...] [-- CMD [ARG...]]...\n");
        return 2;
    }
    const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
    char** commands[kMaxCommands];
    int count = 0;
    for (int index = 3; index < argc; ++index) {
        if (strcmp(argv[index], "--") != 0) continue;
        argv[index] = NULL; /* ends the command before it */
        if (index + 1 < argc && count < kMaxCommands) commands[count++] = &argv[index + 1];
    }
    if (count == 0 || rounds < 1) return 2;

    double* times[kMaxCommands];
    int failures[kMaxCommands] = {0};
    for (int command = 0; command < count; ++command) times[command] = calloc((size_t)rounds, sizeof(double));

    for (int round = -warmup; round < rounds; ++round) {
        for (int step = 0; step < count; ++step) {
            const int command = (step + (round < 0 ? 0 : round)) % count;
            int status;
            const double elapsed = run_once(commands[command], &status);
            if (round < 0) continue;
            times[command][round] = elapsed;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) ++failures[command];
        }
    }

    for (int command = 0; command < count; ++command) {
        qsort(times[command], (size_t)rounds, sizeof(double), by_value);
        const double* t = times[command];
        printf("%.0f %.0f %.0f %d\n", t[rounds / 2], t[rounds / 4], t[(3 * rounds) / 4], failures[command]);
    }
    return 0;
}
