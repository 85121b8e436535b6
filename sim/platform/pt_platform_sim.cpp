// The simulated device files. Every fixed path is served under $TROVEX_SIM_ROOT: the record links
// are SOCK_SEQPACKET sockets of the firmware simulator, on which driver records travel in batches,
// one datagram each way per batch, every record with just the bytes it uses; the LIN links are
// symbolic links to pseudo-terminals; system files are plain files.
#include "pt_platform.h"
#include "sim_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace pt_platform {

namespace {

// Generous, since the simulator may run under an emulator.
constexpr int kGreetingWaitMs = 10000;
// The driver's queue holds a whole batch, the socket only a few records: a write waits this long
// for the simulator to take the ones sent so far before it counts what was taken.
constexpr int kRoomWaitMs = 200;

// An open record link: its control page, and the batch being read. Only the link's reader uses
// the batch; the entry goes when the link is closed, after its reader has ended.
struct sRecordLink {
    const sim_link::sLinkControl* control = nullptr;
    // Not a vector: a batch is received into it whole, and zeroing it first would cost more than
    // the records it carries.
    std::unique_ptr<uint8_t[]> batch{new uint8_t[sim_link::kBatchBytes]};
    size_t size = 0; // bytes of the batch received
    size_t at = 0;   // the next record of the batch
};

std::mutex linksLock;
std::map<int, sRecordLink> recordLinks;

void add_record_link(int fd, const std::string& native)
{
    sRecordLink link;
    const int page = ::open(sim_link::control_path(native).c_str(), O_RDONLY | O_CLOEXEC);
    if (page >= 0) {
        void* mapped = ::mmap(nullptr, sim_link::kControlPageSize, PROT_READ, MAP_SHARED, page, 0);
        ::close(page);
        if (mapped != MAP_FAILED)
            link.control = static_cast<const sim_link::sLinkControl*>(mapped);
    }
    std::lock_guard<std::mutex> guard(linksLock);
    recordLinks[fd] = std::move(link);
}

void remove_record_link(int fd)
{
    std::lock_guard<std::mutex> guard(linksLock);
    auto it = recordLinks.find(fd);
    if (it == recordLinks.end())
        return;
    if (it->second.control != nullptr)
        ::munmap(const_cast<sim_link::sLinkControl*>(it->second.control), sim_link::kControlPageSize);
    recordLinks.erase(it);
}

sRecordLink* record_link(int fd)
{
    std::lock_guard<std::mutex> guard(linksLock);
    auto it = recordLinks.find(fd);
    return it == recordLinks.end() ? nullptr : &it->second;
}

unsigned records_taken(int fd, unsigned offered)
{
    const sRecordLink* link = record_link(fd);
    if (link == nullptr || link->control == nullptr)
        return offered;
    const uint32_t limit = link->control->recordsPerWrite.load(std::memory_order_relaxed);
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
    add_record_link(fd, native);
    return fd;
}

// Takes the records that are ready, up to the count, without waiting for more: first what is left
// of the last batch, then one further batch if there is one. One call of the reader takes a whole
// batch (up to as many records as it asks for); whether another is ready, its wait tells, so that
// a reader woken for one record makes no second call to find none.
template <typename Record>
int read_datagrams(int fd, Record* records, unsigned count)
{
    sRecordLink* link = record_link(fd);
    if (link == nullptr) {
        errno = EBADF;
        return -1;
    }
    const uint8_t* batch = link->batch.get();
    unsigned taken = 0;
    bool received = false;
    while (taken < count) {
        if (link->at >= link->size) {
            if (received)
                break;
            received = true;
            const ssize_t n = ::recv(fd, link->batch.get(), sim_link::kBatchBytes, MSG_DONTWAIT);
            link->size = n > 0 ? static_cast<size_t>(n) : 0;
            link->at = 0;
            if (n <= 0) {
                if (taken == 0)
                    return static_cast<int>(n);
                break;
            }
        }
        const sim_link::sBatchEntry entry = sim_link::next_in_batch(batch, link->size, link->at);
        // A batch that ends within a count holds no further record.
        if (!entry.counted && entry.size == 0)
            continue;
        const size_t size = std::min(entry.size, sizeof(Record));
        Record& record = records[taken++];
        memcpy(&record, entry.bytes, size);
        record.length = size < sizeof record.length
                            ? 0
                            : std::min<uint32_t>(record.length, static_cast<uint32_t>(size - sizeof record.length));
    }
    return static_cast<int>(taken);
}

// Sends up to count records in one datagram, each with the bytes it uses, as many as fit a batch:
// the records sent, or -1.
int send_batch(int fd, const CAN_OUTBOUND_MSG* records, unsigned count)
{
    sim_link::cOutgoingBatch batch;
    for (unsigned i = 0; i < count; ++i) {
        const size_t used = sizeof records[i].length + std::min<size_t>(records[i].length, kOutboundRecordData);
        if (!batch.add(&records[i], used))
            break;
    }
    return batch.send(fd) < 0 ? -1 : static_cast<int>(batch.records());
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
    remove_record_link(fd);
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
        const int n = send_batch(fd, records + taken, offered - taken);
        if (n < 0) {
            if (taken == 0)
                return -1;
            pollfd room{fd, POLLOUT, 0};
            if (errno == EAGAIN && ::poll(&room, 1, kRoomWaitMs) == 1 && room.revents == POLLOUT)
                continue;
            break;
        }
        taken += static_cast<unsigned>(n);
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
