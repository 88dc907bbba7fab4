// Measures one request through pelvan-serve beside the same request as a run
// of pelvan-output and as a run of the floor, and beside the floor of a
// service, which keeps the unit open: the 20 ms pause and one write on the
// open node, here in this process. Interleaved: round after round, one of
// each per round in rotating order, so that a busy moment of the machine
// falls on all four. The service is asked over one keep-alive
// connection (libcurl), as a monitoring system would ask it. Then the
// sustained rate to one unit: CLIENTS keep-alive clients at once, REQUESTS in
// all. Then the service's peak resident set (VmHWM of SERVICE_PID).
//
// Usage: serve_bench ROUNDS WARMUP CLIENTS REQUESTS URL SERVICE_PID -- OURS ARG... -- FLOOR NODE
// Prints, times in microseconds:
//   service MEDIAN Q1 Q3 P99 FAILED      FAILED: answers other than 200
//   pelvan-output MEDIAN Q1 Q3 P99 FAILED  FAILED: runs that did not exit 1
//   floor MEDIAN Q1 Q3 P99 FAILED
//   open-floor MEDIAN Q1 Q3 P99 FAILED   FAILED: writes that did not take the frame
//   rate REQUESTS SECONDS FAILED
//   rss KIB
#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char kTail[] = "0x261,0x55,1,2,0,0";

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static size_t discard(char* data, size_t size, size_t count, void* user)
{
    (void)data;
    (void)user;
    return size * count;
}

static CURL* client(const char* url)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kTail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // No "Expect: 100-continue" wait for a body this small (curl sends none under 1 KiB anyway).
    return curl;
}

// One request; its wall time, or -1 when the answer is not 200.
static double ask(CURL* curl)
{
    const double start = now_us();
    long code = 0;
    if (curl_easy_perform(curl) != CURLE_OK) return -1;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const double took = now_us() - start;
    return code == 200 ? took : -1;
}

// One run of the command; its wall time, or -1 when it did not exit 1.
static double run(char** argv)
{
    const double start = now_us();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], NULL, NULL, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double took = now_us() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? took : -1;
}

// The 20 ms pause and one write of the frame on the open node; its wall time,
// or -1 when the write did not take the frame.
static double pause_and_write(int fd)
{
    static const unsigned char frame[9] = {0x00, 0x55, 0xAA, 0x45, 0x55, 0x01, 0x02, 0x00, 0x00};
    const struct timespec pause = {0, 20 * 1000000L};
    const double start = now_us();
    nanosleep(&pause, NULL);
    const int written = write(fd, frame, sizeof frame) == (ssize_t)sizeof frame;
    const double took = now_us() - start;
    return written ? took : -1;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

// The sorted samples' value at fraction q (nearest rank).
static double at(const double* sorted, int count, double q)
{
    int index = (int)(q * count + 0.5) - 1;
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    return sorted[index];
}

static void report(const char* name, double* samples, int count, int failed)
{
    qsort(samples, count, sizeof *samples, by_value);
    printf("%s %.0f %.0f %.0f %.0f %d\n", name, at(samples, count, 0.5), at(samples, count, 0.25),
           at(samples, count, 0.75), at(samples, count, 0.99), failed);
}

struct RateClient {
    const char* url;
    int requests;
    int failed;
};

static void* rate_client(void* arg)
{
    struct RateClient* self = arg;
    CURL* curl = client(self->url);
    for (int i = 0; i < self->requests; ++i)
        if (ask(curl) < 0) ++self->failed;
    curl_easy_cleanup(curl);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc < 10 || strcmp(argv[7], "--") != 0) {
        fprintf(stderr, "usage: serve_bench ROUNDS WARMUP CLIENTS REQUESTS URL SERVICE_PID -- OURS ARG... -- FLOOR ARG...\n");
        return 2;
    }
    const int rounds = atoi(argv[1]), warmup = atoi(argv[2]), clients = atoi(argv[3]), requests = atoi(argv[4]);
    const char* url = argv[5];
    const char* service_pid = argv[6];
    char** ours = argv + 8;
    char** floor_argv = NULL;
    for (int i = 8; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            floor_argv = argv + i + 1;
        }
    if (floor_argv == NULL || rounds < 1 || clients < 1 || requests < clients) {
        fprintf(stderr, "serve_bench: bad arguments\n");
        return 2;
    }

    const int node = open(floor_argv[1], O_RDWR | O_CLOEXEC);
    if (node < 0) {
        perror(floor_argv[1]);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = client(url);
    double* times[4];
    int failed[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) times[k] = calloc(rounds, sizeof(double));
    for (int round = 0; round < warmup + rounds; ++round) {
        for (int slot = 0; slot < 4; ++slot) {
            const int k = (round + slot) % 4;
            const double took = k == 0 ? ask(curl) : k == 3 ? pause_and_write(node) : run(k == 1 ? ours : floor_argv);
            if (round < warmup) continue;
            if (took < 0) ++failed[k];
            times[k][round - warmup] = took < 0 ? 0 : took;
        }
    }
    curl_easy_cleanup(curl);
    report("service", times[0], rounds, failed[0]);
    report("pelvan-output", times[1], rounds, failed[1]);
    report("floor", times[2], rounds, failed[2]);
    report("open-floor", times[3], rounds, failed[3]);
    close(node);

    pthread_t threads[64];
    struct RateClient rate[64];
    const int n = clients > 64 ? 64 : clients;
    const double start = now_us();
    for (int i = 0; i < n; ++i) {
        rate[i] = (struct RateClient){url, requests / n + (i < requests % n), 0};
        pthread_create(&threads[i], NULL, rate_client, &rate[i]);
    }
    int rate_failed = 0;
    for (int i = 0; i < n; ++i) {
        pthread_join(threads[i], NULL);
        rate_failed += rate[i].failed;
    }
    printf("rate %d %.3f %d\n", requests, (now_us() - start) / 1e6, rate_failed);

    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%s/status", service_pid);
    FILE* status = fopen(path, "r");
    long kib = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL)
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    if (status != NULL) fclose(status);
    printf("rss %ld\n", kib);
    curl_global_cleanup();
    return 0;
}
