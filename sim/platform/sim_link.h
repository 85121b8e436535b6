// What the simulated device files and the firmware simulator agree on: the root variable, the
// greeting that admits or refuses an opener, the control page of a record link and the batches
// in which records travel to the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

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

inline std::string control_path(const std::string& nativeDevicePath)
{
    return nativeDevicePath + ".ctl";
}

} // namespace sim_link
