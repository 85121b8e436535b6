// The calls that are the same on every platform once a path has its native name.
#include "pt_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pt_platform {

ssize_t read_bytes(int fd, void* buffer, size_t size)
{
    return ::read(fd, buffer, size);
}

ssize_t write_bytes(int fd, const void* data, size_t length)
{
    return ::write(fd, data, length);
}

bool path_exists(const std::string& path)
{
    return ::access(native_path(path).c_str(), F_OK) == 0;
}

bool read_system_file(const std::string& path, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = '\0';
    const int fd = ::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    bool ok = true;
    while (used < size - 1) {
        const ssize_t n = ::read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    const int saved = errno;
    ::close(fd);
    errno = saved;
    buffer[ok ? used : 0] = '\0';
    return ok;
}

} // namespace pt_platform
