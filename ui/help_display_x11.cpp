#include "help_display_x11.h"

#include <pthread.h>
#include <time.h>

namespace {

// Shared with an opener thread that may outlive the wait, so it lives as
// long as the program; the help path opens the display once.
struct Opening {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done_signal;
    bool done = false;
    Display* display = nullptr;
};
Opening g_opening;

// XOpenDisplay blocks until the server's setup reply arrives, and Xlib offers
// no timeout for it, so it runs in a thread of its own.
void* open_display(void*)
{
    Display* display = XOpenDisplay(nullptr);
    pthread_mutex_lock(&g_opening.lock);
    g_opening.display = display;
    g_opening.done = true;
    pthread_cond_signal(&g_opening.done_signal);
    pthread_mutex_unlock(&g_opening.lock);
    return nullptr;
}

timespec monotonic_after_ms(int ms)
{
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

}  // namespace

Display* open_display_within(int wait_ms)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&g_opening.done_signal, &attributes);
    pthread_condattr_destroy(&attributes);

    pthread_t opener;
    if (pthread_create(&opener, nullptr, open_display, nullptr) != 0) return XOpenDisplay(nullptr);
    pthread_detach(opener);

    const timespec deadline = monotonic_after_ms(wait_ms);
    pthread_mutex_lock(&g_opening.lock);
    while (!g_opening.done)
        if (pthread_cond_timedwait(&g_opening.done_signal, &g_opening.lock, &deadline) != 0) break;
    Display* display = g_opening.done ? g_opening.display : nullptr;
    pthread_mutex_unlock(&g_opening.lock);
    return display;
}
