// The simulated device files. Every fixed path is served under $TROVEX_SIM_ROOT: the record links
// are SOCK_SEQPACKET sockets of the firmware simulator, one datagram per driver record; the LIN
// links are symbolic links to pseudo-terminals; system files are plain files.
#include "pt_platform.h"
#include "sim_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pt_platform {

namespace {

// Generous, since the simulator may run under an emulator.
constexpr int kGreetingWaitMs = 10000;
// The driver's queue holds a whole batch, the socket only a few records: a write waits this long
// for the simulator to take the ones sent so far before it counts what was taken.
constexpr int kRoomWaitMs = 200;

// Control pages of the open record links, by descriptor.
std::mutex controlsLock;
std::map<int, const sim_link::sLinkControl*> controls;

void map_control(int fd, const std::string& native)
{
    const int page = ::open(sim_link::control_path(native).c_str(), O_RDONLY | O_CLOEXEC);
    if (page < 0)
        return;
    void* mapped = ::mmap(nullptr, sim_link::kControlPageSize, PROT_READ, MAP_SHARED, page, 0);
    ::close(page);
    if (mapped == MAP_FAILED)
        return;
    std::lock_guard<std::mutex> guard(controlsLock);
    controls[fd] = static_cast<const sim_link::sLinkControl*>(mapped);
}

void unmap_control(int fd)
{
    std::lock_guard<std::mutex> guard(controlsLock);
    auto it = controls.find(fd);
    if (it == controls.end())
        return;
    ::munmap(const_cast<sim_link::sLinkControl*>(it->second), sim_link::kControlPageSize);
    controls.erase(it);
}

unsigned records_taken(int fd, unsigned offered)
{
    std::lock_guard<std::mutex> guard(controlsLock);
    auto it = controls.find(fd);
    if (it == controls.end())
        return offered;
    const uint32_t limit = it->second->recordsPerWrite.load(std::memory_order_relaxed);
    return limit != 0 && limit < offered ? limit : offered;
}

int fail(int fd, int error)
{
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return -1;
}

// Connects and waits for the simulator's greeting; a refused opener sees EBUSY, as from the driver.
int connect_record_link(const std::string& native)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= sizeof address.sun_path)
        return fail(-1, ENAMETOOLONG);
    memcpy(address.sun_path, native.c_str(), native.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(fd, errno);
    pollfd waiting{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&waiting, 1, kGreetingWaitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return fail(fd, ready == 0 ? ETIMEDOUT : errno);
    char greeting = 0;
    if (::recv(fd, &greeting, 1, 0) != 1)
        return fail(fd, EIO);
    if (greeting != sim_link::kAdmitted)
        return fail(fd, greeting == sim_link::kRefused ? EBUSY : EIO);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        return fail(fd, errno);
    map_control(fd, native);
    return fd;
}

// Takes the records that are ready, up to the count, without waiting for more.
template <typename Record>
int read_datagrams(int fd, Record* records, unsigned count)
{
    unsigned taken = 0;
    while (taken < count) {
        const ssize_t n = ::recv(fd, &records[taken], sizeof(Record), MSG_DONTWAIT);
        if (n <= 0) {
            if (taken == 0)
                return static_cast<int>(n);
            break;
        }
        if (static_cast<size_t>(n) < sizeof(Record))
            memset(reinterpret_cast<uint8_t*>(&records[taken]) + n, 0, sizeof(Record) - static_cast<size_t>(n));
        ++taken;
    }
    return static_cast<int>(taken);
}

} // namespace

std::string native_path(const std::string& path)
{
    const char* root = std::getenv(sim_link::kRootVariable);
    if (root == nullptr || root[0] == '\0')
        return std::string();
    return std::string(root) + path;
}

int open_device(const std::string& path)
{
    const std::string native = native_path(path);
    struct stat info;
    if (native.empty() || ::stat(native.c_str(), &info) != 0)
        return fail(-1, ENOENT);
    if (S_ISSOCK(info.st_mode))
        return connect_record_link(native);
    return ::open(native.c_str(), O_RDWR | O_EXCL | O_NOCTTY | O_NONBLOCK);
}

void close_device(int fd)
{
    unmap_control(fd);
    ::close(fd);
}

int read_records(int fd, CAN_INBOUND_MSG* records, unsigned count)
{
    return read_datagrams(fd, records, count);
}

int read_records(int fd, ADC_INDATA_STRUCT* records, unsigned count)
{
    return read_datagrams(fd, records, count);
}

int write_records(int fd, const CAN_OUTBOUND_MSG* records, unsigned count)
{
    const unsigned offered = records_taken(fd, count);
    unsigned taken = 0;
    while (taken < offered) {
        const ssize_t n = ::send(fd, &records[taken], sizeof(CAN_OUTBOUND_MSG), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (taken == 0)
                return -1;
            pollfd room{fd, POLLOUT, 0};
            if (errno == EAGAIN && ::poll(&room, 1, kRoomWaitMs) == 1 && room.revents == POLLOUT)
                continue;
            break;
        }
        ++taken;
    }
    return static_cast<int>(taken);
}

std::chrono::milliseconds response_wait()
{
    const char* text = std::getenv(sim_link::kResponseWaitVariable);
    if (text == nullptr || text[0] == '\0')
        return kResponseWait;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > kResponseWait.count())
        return kResponseWait;
    return std::chrono::milliseconds(ms);
}

} // namespace pt_platform
