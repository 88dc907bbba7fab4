// A burst of MQTT requests through the broker to pelvan-serve (bench/serve):
// MESSAGES requests, QoS 1, published as fast as the client takes them, spread
// round-robin over UNITS units (0x261, 0x262, ...), each "0x26X,0x55,1,2,0,0";
// the wall time from the first publish to the last result on PREFIX/result.
// One request and its result first, so that the service is known to listen.
//
// Usage: mqtt_burst HOST PORT PREFIX UNITS MESSAGES
// Prints: mqtt UNITS MESSAGES SECONDS FAILED   FAILED: results without "written":true, or missing
#define _GNU_SOURCE  // memmem
#include <mosquitto.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int subscribed, results, written;
static double last_result;

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void on_connect(struct mosquitto* mosq, void* topic, int rc)
{
    if (rc == 0) mosquitto_subscribe(mosq, NULL, topic, 1);
}

static void on_subscribe(struct mosquitto* mosq, void* user, int mid, int count, const int* granted)
{
    (void)mosq, (void)user, (void)mid, (void)count, (void)granted;
    pthread_mutex_lock(&lock);
    subscribed = 1;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

static void on_message(struct mosquitto* mosq, void* user, const struct mosquitto_message* message)
{
    (void)mosq, (void)user;
    const int ok = message->payloadlen > 0 && memmem(message->payload, message->payloadlen, "\"written\":true", 14);
    pthread_mutex_lock(&lock);
    ++results;
    written += ok;
    last_result = now_s();
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

// Waits until `*count` reaches `want` or `seconds` pass; whether it did.
static int wait_for(const int* count, int want, double seconds)
{
    const double until = now_s() + seconds;
    pthread_mutex_lock(&lock);
    while (*count < want && now_s() < until) {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        t.tv_nsec += 50 * 1000000L;
        if (t.tv_nsec >= 1000000000L) t.tv_sec += 1, t.tv_nsec -= 1000000000L;
        pthread_cond_timedwait(&changed, &lock, &t);
    }
    const int reached = *count >= want;
    pthread_mutex_unlock(&lock);
    return reached;
}

static int publish(struct mosquitto* mosq, const char* topic, int unit)
{
    char request[32];
    const int address = 0x261 + unit;
    snprintf(request, sizeof request, "0x%x,0x55,1,2,0,0", address);
    return mosquitto_publish(mosq, NULL, topic, (int)strlen(request), request, 1, false);
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: mqtt_burst HOST PORT PREFIX UNITS MESSAGES\n");
        return 2;
    }
    const int units = atoi(argv[4]), messages = atoi(argv[5]);
    char result_topic[256], request_topic[256];
    snprintf(result_topic, sizeof result_topic, "%s/result", argv[3]);
    snprintf(request_topic, sizeof request_topic, "%s/request", argv[3]);
    mosquitto_lib_init();
    struct mosquitto* mosq = mosquitto_new("bench-burst", true, result_topic);
    mosquitto_connect_callback_set(mosq, on_connect);
    mosquitto_subscribe_callback_set(mosq, on_subscribe);
    mosquitto_message_callback_set(mosq, on_message);
    // Let every request of the burst go out without waiting for acknowledgements.
    mosquitto_max_inflight_messages_set(mosq, 0);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(mosq, argv[1], atoi(argv[2]), 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(mosq) != 0) {
        fprintf(stderr, "mqtt_burst: cannot reach the broker\n");
        return 1;
    }
    int status = 1;
    if (!wait_for(&subscribed, 1, 10) || publish(mosq, request_topic, 0) != 0 || !wait_for(&results, 1, 10)) {
        fprintf(stderr, "mqtt_burst: the service does not answer\n");
    } else {
        pthread_mutex_lock(&lock);
        results = written = 0;
        pthread_mutex_unlock(&lock);
        const double start = now_s();
        for (int i = 0; i < messages; ++i) publish(mosq, request_topic, i % units);
        wait_for(&results, messages, 120);
        pthread_mutex_lock(&lock);
        printf("mqtt %d %d %.3f %d\n", units, messages, last_result - start, messages - written);
        pthread_mutex_unlock(&lock);
        status = 0;
    }
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    return status;
}
