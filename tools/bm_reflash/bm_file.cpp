/*
 * Fills a caller's buffer from a path with plain open and read calls and reports the outcome as
 * one value.
 */
#include "bm_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

file_read_t read_file(const char* path, uint8_t* buffer, size_t capacity)
{
    file_read_t result{false, 0, 0};
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    while (result.size < capacity) {
        ssize_t count = read(fd, buffer + result.size, capacity - result.size);
        if (count > 0) {
            result.size += static_cast<size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            // EINTR skips this branch and reads again; bytes read before a real error stay counted
            // in `size`.
            result.error = errno;
            break;
        }
    }
    close(fd);
    return result;
}
