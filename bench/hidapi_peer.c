/* A peer that a user might pick instead: the same request done with hidapi's
 * hidraw backend. After the same 20 ms pause it enumerates 10f7:0261, opens the
 * first match by path and writes the output frame of "0x261,0x55,1,2,0,0".
 * Exits 1 after the write, else 0, like the program. */
#include <hidapi/hidapi.h>
#include <stddef.h>
#include <time.h>

int main(void)
{
    static const unsigned char frame[9] = {0x00, 0x55, 0xAA, 0x45, 0x55, 0x01, 0x02, 0x00, 0x00};
    const struct timespec pause = {0, 20 * 1000000L};
    int written = 0;
    nanosleep(&pause, NULL);
    struct hid_device_info* found = hid_enumerate(0x10f7, 0x0261);
    if (found != NULL) {
        hid_device* unit = hid_open_path(found->path);
        if (unit != NULL) {
            written = hid_write(unit, frame, sizeof frame) == (int)sizeof frame;
            hid_close(unit);
        }
        hid_free_enumeration(found);
    }
    hid_exit();
    return written;
}
