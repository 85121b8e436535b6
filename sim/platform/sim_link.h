// What the simulated device files and the firmware simulator agree on: the root variable, the
// greeting that admits or refuses an opener, the control page of a record link and the batches
// in which records travel both ways.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace sim_link {

// Directory under which every fixed path of the interface is served.
constexpr const char* kRootVariable = "TROVEX_SIM_ROOT";
// A shorter firmware response wait, in milliseconds, for tests of lost connections.
constexpr const char* kResponseWaitVariable = "TROVEX_SIM_RESPONSE_WAIT_MS";

// The first datagram on a new connection to a record link: the opener is admitted or refused,
// as the driver refuses a second exclusive open.
constexpr char kAdmitted = 'A';
constexpr char kRefused = 'B';

// Shared between the simulator, which writes it, and every opener of the link, which reads it.
struct sLinkControl {
    std::atomic<uint32_t> recordsPerWrite; // records a write takes at most; 0 takes all
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the control page is shared across processes");
constexpr size_t kControlPageSize = 4096;

// Both ways, one datagram carries a batch of records, each behind a 32-bit count of the bytes it
// carries, so that many travel in one call and no record is split. A record that came short has
// its length cut to what it carries, as a driver never reads past its record.
constexpr size_t kBatchBytes = 65536;
constexpr unsigned kBatchRecords = 300;
constexpr size_t kCarriedSize = sizeof(uint32_t);

// A batch gathered for one datagram; the records' bytes stay where they are until it is sent.
class cOutgoingBatch {
public:
    // False, and nothing added, when the record would make the batch too long or too many; the
    // first record always goes in.
    bool add(const void* bytes, size_t size)
    {
        if (count == kBatchRecords || (count != 0 && total + kCarriedSize + size > kBatchBytes))
            return false;
        carried[count] = static_cast<uint32_t>(size);
        parts[2 * count] = {&carried[count], kCarriedSize};
        parts[2 * count + 1] = {const_cast<void*>(bytes), size};
        total += kCarriedSize + size;
        ++count;
        return true;
    }
    unsigned records() const { return count; }
    // One datagram, never blocking; what sendmsg returns.
    ssize_t send(int fd)
    {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2 * count;
        return ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

private:
    uint32_t carried[kBatchRecords];
    iovec parts[2 * kBatchRecords];
    unsigned count = 0;
    size_t total = 0;
};

// One record of a received batch: the bytes behind its count, and whether the count was whole
// within the batch.
struct sBatchEntry {
    const uint8_t* bytes;
    size_t size;
    bool counted;
};

// The record at `at` of a batch of `size` bytes, with `at` moved behind it. A count that runs past
// the batch gets the rest of it, not counted; a batch that ends within a count ends with an empty
// entry, not counted.
inline sBatchEntry next_in_batch(const uint8_t* batch, size_t size, size_t& at)
{
    const size_t left = size - at;
    if (left < kCarriedSize) {
        at = size;
        return {batch + size, 0, false};
    }
    uint32_t carried = 0;
    memcpy(&carried, batch + at, kCarriedSize);
    const size_t length = std::min<size_t>(carried, left - kCarriedSize);
    const uint8_t* bytes = batch + at + kCarriedSize;
    at += kCarriedSize + length;
    return {bytes, length, length == carried};
}

inline std::string control_path(const std::string& nativeDevicePath)
{
    return nativeDevicePath + ".ctl";
}

} // namespace sim_link
