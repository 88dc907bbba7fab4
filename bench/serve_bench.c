// Measures pelvan-serve beside its floors and its peers, in three parts
// that bench/serve_session.sh runs one after the other.
//
// latency: one request through pelvan-serve and through the Python peer
// (bench/python_peer.py), each from one keep-alive connection (libcurl), as a
// monitoring system would ask; the same request as a run of pelvan-output and
// as a run of the floor; and the floor of a service, which keeps the unit
// open: the 20 ms pause and one write on the open node, here in this process.
// Interleaved: round after round, one of each per round in rotating order, so
// that a busy moment of the machine falls on all five.
// With BENCH_SIGNAL_URL (.../v1/signals/NAME) a sixth: a PUT of that signal,
// its scene alternating between BENCH_SIGNAL_SCENES' two (unit 0x261), so
// that each PUT changes the frame; the moment each PUT starts goes to the
// file BENCH_SIGNAL_STARTS, to be matched with the moment its frame arrived.
// Its answer comes once the state is flushed, before the frame's pause is
// over, so its slot lasts 50 ms from its start: a request after it would
// otherwise wait in the unit's queue behind the frame.
//
// rate: keep-alive clients at once, one a URL and request, REQUESTS each;
// the wall time from the first request to the last answer.
//
// rss: the peak resident set (VmHWM) of a process, and what it holds now.
//
// wine (bench/serve-wine): one request through pelvan-serve.exe under Wine
// (SERVICE_URL, one keep-alive connection; each answer must be 200 with
// "written":true) beside the floor of a service under Wine (bench/wine_floor.c
// listening at FLOOR_PORT: asked over one loopback connection, it sleeps the
// pause and writes the frame on the interface it holds open, and tells its own
// time) and the floor of a service here (the pause and a write on NODE),
// interleaved as in latency; with HEALTH_URL (.../healthz, its own keep-alive
// connection) a fourth: an answer of the service's event thread alone, no
// unit's queue, no pause: what its HTTP path costs under Wine.
//
// Usage: serve_bench latency ROUNDS WARMUP SERVICE_URL PEER_URL -- OURS ARG... -- FLOOR NODE
//        serve_bench wine ROUNDS WARMUP SERVICE_URL FLOOR_PORT NODE [HEALTH_URL]
//        serve_bench rate NAME REQUESTS URL BODY [URL BODY]...
//        serve_bench rss PID
// Prints, times in microseconds:
//   service MEDIAN Q1 Q3 P99 FAILED      FAILED: answers other than 200
//   peer MEDIAN Q1 Q3 P99 FAILED
//   pelvan-output MEDIAN Q1 Q3 P99 FAILED  FAILED: runs that did not exit 1
//   floor MEDIAN Q1 Q3 P99 FAILED
//   open-floor MEDIAN Q1 Q3 P99 FAILED   FAILED: writes that did not take the frame
//   signal-put MEDIAN Q1 Q3 P99 FAILED   the PUT's answer (with BENCH_SIGNAL_URL)
// BENCH_SIGNAL_STARTS gets one line a PUT after the warm-up: its start, CLOCK_MONOTONIC.
// wine prints service, open-floor, health (with HEALTH_URL) and
//   wine-floor MEDIAN Q1 Q3 P99 FAILED        the Windows floor's own clock, pause + write (FAILED: not whole)
//   wine-floor-trip MEDIAN Q1 Q3 P99 FAILED   the same asked from here: sent to answered
//   rate NAME CLIENTS REQUESTS SECONDS FAILED MEDIAN P99   (REQUESTS in all; MEDIAN, P99 of one request)
//   rss PEAK ANON FILE   KiB: VmHWM; RssAnon and RssFile now (the process's own memory, the files mapped)
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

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

static CURL* client(const char* url, const char* body)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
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
    const char* body;
    int requests;
    int failed;
    double* times;   // one a request, the failed ones left out
    int timed;
};

static void* rate_client(void* arg)
{
    struct RateClient* self = arg;
    CURL* curl = client(self->url, self->body);
    for (int i = 0; i < self->requests; ++i) {
        const double took = ask(curl);
        if (took < 0)
            ++self->failed;
        else
            self->times[self->timed++] = took;
    }
    curl_easy_cleanup(curl);
    return NULL;
}

static int latency(int argc, char** argv)
{
    if (argc < 9 || strcmp(argv[5], "--") != 0) return 2;
    const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
    char** ours = argv + 6;
    char** floor_argv = NULL;
    for (int i = 6; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            floor_argv = argv + i + 1;
        }
    if (floor_argv == NULL || floor_argv[0] == NULL || floor_argv[1] == NULL || rounds < 1) return 2;

    const int node = open(floor_argv[1], O_RDWR | O_CLOEXEC);
    if (node < 0) {
        perror(floor_argv[1]);
        return 2;
    }
    static const char kTail[] = "0x261,0x55,1,2,0,0";
    CURL* service = client(argv[3], kTail);
    CURL* peer = client(argv[4], kTail);
    const char* signal_url = getenv("BENCH_SIGNAL_URL");
    const char* scene_names = getenv("BENCH_SIGNAL_SCENES");
    FILE* starts = NULL;
    char bodies[2][128];
    CURL* signal = NULL;
    if (signal_url != NULL) {
        char first[32] = "", second[32] = "";
        const char* starts_path = getenv("BENCH_SIGNAL_STARTS");
        if (scene_names == NULL || sscanf(scene_names, "%31s %31s", first, second) != 2 || starts_path == NULL ||
            (starts = fopen(starts_path, "w")) == NULL)
            return 2;
        snprintf(bodies[0], sizeof bodies[0], "{\"unit\":\"0x261\",\"scene\":\"%s\"}", first);
        snprintf(bodies[1], sizeof bodies[1], "{\"unit\":\"0x261\",\"scene\":\"%s\"}", second);
        signal = client(signal_url, bodies[0]);
        curl_easy_setopt(signal, CURLOPT_CUSTOMREQUEST, "PUT");
    }
    enum { most_kinds = 6 };
    const int kinds = signal != NULL ? 6 : 5;
    static const char* const names[most_kinds] = {"service", "peer", "pelvan-output", "floor", "open-floor",
                                                  "signal-put"};
    double* times[most_kinds];
    int failed[most_kinds] = {0};
    for (int k = 0; k < kinds; ++k) times[k] = calloc(rounds, sizeof(double));
    for (int round = 0; round < warmup + rounds; ++round) {
        for (int slot = 0; slot < kinds; ++slot) {
            const int k = (round + slot) % kinds;
            if (k == 5) curl_easy_setopt(signal, CURLOPT_POSTFIELDS, bodies[round % 2]);
            const double start = now_us();
            const double took = k == 0   ? ask(service)
                                : k == 1 ? ask(peer)
                                : k == 2 ? run(ours)
                                : k == 3 ? run(floor_argv)
                                : k == 4 ? pause_and_write(node)
                                         : ask(signal);
            if (k == 5) {
                const double left = start + 50000 - now_us();
                const struct timespec pad = {0, left > 0 ? (long)(left * 1000) : 0};
                nanosleep(&pad, NULL);
            }
            if (round < warmup) continue;
            if (k == 5) fprintf(starts, "%.0f\n", start);
            if (took < 0) ++failed[k];
            times[k][round - warmup] = took < 0 ? 0 : took;
        }
    }
    curl_easy_cleanup(service);
    curl_easy_cleanup(peer);
    if (signal != NULL) curl_easy_cleanup(signal);
    if (starts != NULL) fclose(starts);
    close(node);
    for (int k = 0; k < kinds; ++k) report(names[k], times[k], rounds, failed[k]);
    return 0;
}

// An answer's body, kept for the check of what it says.
struct Body {
    char text[1024];
    size_t size;
};

static size_t keep(char* data, size_t size, size_t count, void* user)
{
    struct Body* body = user;
    const size_t bytes = size * count;
    const size_t room = sizeof body->text - 1 - body->size;
    const size_t taken = bytes < room ? bytes : room;
    memcpy(body->text + body->size, data, taken);
    body->size += taken;
    body->text[body->size] = '\0';
    return bytes;
}

// One request whose answer must say the frame was written; its wall time, or
// -1 when the answer is not 200 with "written":true.
static double ask_written(CURL* curl, struct Body* body)
{
    body->size = 0;
    body->text[0] = '\0';
    const double took = ask(curl);
    return took >= 0 && strstr(body->text, "\"written\":true") != NULL ? took : -1;
}

// Asks the Windows floor for one pause and write; the round trip's wall time,
// its own in *own; -1 (both) when it did not answer or the write was not whole.
static double ask_floor(int link, double* own)
{
    char line[64];
    size_t size = 0;
    const double start = now_us();
    if (send(link, "w", 1, 0) != 1) return *own = -1;
    while (size + 1 < sizeof line) {
        const ssize_t got = recv(link, line + size, sizeof line - 1 - size, 0);
        if (got <= 0) return *own = -1;
        size += (size_t)got;
        if (line[size - 1] == '\n') break;
    }
    const double took = now_us() - start;
    line[size] = '\0';
    int whole = 0;
    if (sscanf(line, "%lf %d", own, &whole) != 2 || whole != 1) return *own = -1;
    return took;
}

static int wine(int argc, char** argv)
{
    if (argc != 6 && argc != 7) return 2;
    const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
    if (rounds < 1) return 2;
    const int node = open(argv[5], O_RDWR | O_CLOEXEC);
    if (node < 0) {
        perror(argv[5]);
        return 2;
    }
    const int link = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in floor_address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[4]))};
    floor_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(link, (struct sockaddr*)&floor_address, sizeof floor_address) != 0) {
        perror("the Windows floor");
        return 2;
    }
    struct Body body;
    CURL* service = client(argv[3], "0x261,0x55,1,2,0,0");
    curl_easy_setopt(service, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(service, CURLOPT_WRITEDATA, &body);
    CURL* health = NULL;
    if (argc == 7) {
        health = client(argv[6], "");
        curl_easy_setopt(health, CURLOPT_HTTPGET, 1L);
    }

    // The trip to the Windows floor is kept apart, as the last of the names.
    enum { most_kinds = 4, trip = most_kinds };
    const int kinds = health != NULL ? 4 : 3;
    static const char* const names[most_kinds + 1] = {"service", "wine-floor", "open-floor", "health",
                                                      "wine-floor-trip"};
    double* times[most_kinds + 1];
    int failed[most_kinds + 1] = {0};
    for (int k = 0; k <= most_kinds; ++k) times[k] = calloc(rounds, sizeof(double));
    for (int round = 0; round < warmup + rounds; ++round) {
        for (int slot = 0; slot < kinds; ++slot) {
            const int k = (round + slot) % kinds;
            double own = 0;
            const double took = k == 0   ? ask_written(service, &body)
                                : k == 1 ? ask_floor(link, &own)
                                : k == 2 ? pause_and_write(node)
                                         : ask(health);
            if (round < warmup) continue;
            if (took < 0) ++failed[k];
            times[k][round - warmup] = took < 0 ? 0 : took;
            if (k == 1) {
                if (took < 0) ++failed[trip];
                times[k][round - warmup] = own < 0 ? 0 : own;
                times[trip][round - warmup] = took < 0 ? 0 : took;
            }
        }
    }
    curl_easy_cleanup(service);
    if (health != NULL) curl_easy_cleanup(health);
    close(link);
    close(node);
    for (int k = 0; k <= most_kinds; ++k)
        if (k < kinds || k == trip) report(names[k], times[k], rounds, failed[k]);
    return 0;
}

static int rate(int argc, char** argv)
{
    enum { most = 64 };
    const int clients = (argc - 3) / 2, requests = argc > 2 ? atoi(argv[2]) : 0;
    if (argc < 5 || (argc - 3) % 2 != 0 || clients > most || requests < 1) return 2;
    pthread_t threads[most];
    struct RateClient each[most];
    double* times = calloc((size_t)clients * requests, sizeof(double));
    const double start = now_us();
    for (int i = 0; i < clients; ++i) {
        each[i] = (struct RateClient){argv[3 + 2 * i], argv[4 + 2 * i], requests, 0, times + i * requests, 0};
        pthread_create(&threads[i], NULL, rate_client, &each[i]);
    }
    int failed = 0, timed = 0;
    for (int i = 0; i < clients; ++i) pthread_join(threads[i], NULL);
    const double seconds = (now_us() - start) / 1e6;
    for (int i = 0; i < clients; ++i) {
        failed += each[i].failed;
        memmove(times + timed, each[i].times, each[i].timed * sizeof(double));
        timed += each[i].timed;
    }
    qsort(times, timed, sizeof *times, by_value);
    printf("rate %s %d %d %.3f %d %.0f %.0f\n", argv[1], clients, clients * requests, seconds, failed,
           timed ? at(times, timed, 0.5) : 0, timed ? at(times, timed, 0.99) : 0);
    free(times);
    return 0;
}

static int peak_rss(const char* pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%s/status", pid);
    FILE* status = fopen(path, "r");
    long peak = -1, anon = -1, file = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        sscanf(line, "VmHWM: %ld kB", &peak);
        sscanf(line, "RssAnon: %ld kB", &anon);
        sscanf(line, "RssFile: %ld kB", &file);
    }
    if (status != NULL) fclose(status);
    printf("rss %ld %ld %ld\n", peak, anon, file);
    return peak < 0;
}

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 2;
    if (argc > 1 && strcmp(argv[1], "latency") == 0) status = latency(argc - 1, argv + 1);
    else if (argc > 1 && strcmp(argv[1], "rate") == 0) status = rate(argc - 1, argv + 1);
    else if (argc > 1 && strcmp(argv[1], "wine") == 0) status = wine(argc - 1, argv + 1);
    else if (argc == 3 && strcmp(argv[1], "rss") == 0) status = peak_rss(argv[2]);
    if (status == 2)
        fprintf(stderr, "usage: serve_bench latency ROUNDS WARMUP SERVICE_URL PEER_URL -- OURS ARG... -- FLOOR NODE\n"
                        "       serve_bench wine ROUNDS WARMUP SERVICE_URL FLOOR_PORT NODE [HEALTH_URL]\n"
                        "       serve_bench rate NAME REQUESTS URL BODY [URL BODY]...\n"
                        "       serve_bench rss PID\n");
    curl_global_cleanup();
    return status;
}
