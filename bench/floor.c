/* The floor of one request: what any program must do at the least. It sleeps
 * the 20 ms pause, opens the given node and writes the output frame of
 * "0x261,0x55,1,2,0,0" in one write; no lookup at all.
 * Usage: floor NODE   (exits 1 after the write, like the program, else 0) */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static const unsigned char frame[9] = {0x00, 0x55, 0xAA, 0x45, 0x55, 0x01, 0x02, 0x00, 0x00};
    const struct timespec pause = {0, 20 * 1000000L};
    if (argc != 2) return 0;
    nanosleep(&pause, NULL);
    int fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 0;
    int written = write(fd, frame, sizeof frame) == (ssize_t)sizeof frame;
    close(fd);
    return written;
}
