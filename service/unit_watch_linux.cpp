/*
 * Watches /dev with inotify and keeps only the events whose name starts with "hidraw"; when the
 * watch cannot be set up, fd_ stays -1 and waiting is a plain sleep.
 */
#include "unit_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

UnitWatch::UnitWatch()
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

UnitWatch::~UnitWatch()
{
    if (fd_ >= 0) close(fd_);
}

bool UnitWatch::changed()
{
    if (fd_ < 0) return false;
    bool seen = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t count;
    // Reads until the queue is empty, so one call takes in a whole burst; this ends only because
    // the descriptor is non-blocking.
    while ((count = read(fd_, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0) seen = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return seen;
}

bool UnitWatch::wait_for_change(int milliseconds)
{
    if (fd_ < 0) {
        poll(nullptr, 0, milliseconds);
        return false;
    }
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, milliseconds) <= 0) return false;
    // Any event in /dev ends the poll, so false may come before the time is up.
    return changed();
}
