// The target's device files: the plain system calls on the fixed paths. The drivers count in
// records, so the counts handed to read and write are numbers of records.
#include "pt_platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace pt_platform {

std::string native_path(const std::string& path)
{
    return path;
}

int open_device(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_EXCL | O_NOCTTY | O_NONBLOCK);
}

void close_device(int fd)
{
    ::close(fd);
}

int read_records(int fd, CAN_INBOUND_MSG* records, unsigned count)
{
    return static_cast<int>(::read(fd, records, count));
}

int read_records(int fd, ADC_INDATA_STRUCT* records, unsigned count)
{
    return static_cast<int>(::read(fd, records, count));
}

int write_records(int fd, const CAN_OUTBOUND_MSG* records, unsigned count)
{
    return static_cast<int>(::write(fd, records, count));
}

std::chrono::milliseconds response_wait()
{
    return kResponseWait;
}

} // namespace pt_platform
