// Flow-control table entries and the frame helpers of the firmware's ISO 15765-2.
#include "fw_iso.h"

#include <algorithm>
#include <chrono>

#include "j2534.h"

namespace {

constexpr uint32_t kFramePad = 0x40;
constexpr uint32_t kAddrType = 0x80;
constexpr size_t kFrameBytes = 8;

} // namespace

bool sFlowControlEntry::extended_addressing() const { return (TxFlags & kAddrType) != 0; }

bool sFlowControlEntry::id29() const { return (TxFlags & CAN_29BIT_ID) != 0; }

bool sFlowControlEntry::padded() const { return (TxFlags & kFramePad) != 0; }

// The minimum of 5 bytes is the identifier plus the PCI byte, 6 with an address byte, so after a
// match callers may read the PCI byte without another check.
bool sFlowControlEntry::matches_peer(const sim_bytes_t& message, bool extended) const
{
    if (extended != id29() || message.size() < 5u + (extended_addressing() ? 1 : 0))
        return false;
    // With a mask byte of 0x1F, first bytes 0x98 and 0x18 count as equal.
    if ((message[0] & maskByte) != (pattern[0] & maskByte) || message[1] != pattern[1] || message[2] != pattern[2] ||
        message[3] != pattern[3])
        return false;
    return !extended_addressing() || message[4] == pattern[4];
}

bool sFlowControlEntry::matches_send(const sim_bytes_t& message, bool extended) const
{
    // No payload is required here, and unlike matches_peer the first byte is compared in full.
    if (extended != id29() || message.size() < 4u + (extended_addressing() ? 1 : 0))
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (message[i] != flowControl[i])
            return false;
    return !extended_addressing() || message[4] == flowControl[4];
}

sim_bytes_t iso_frame(const uint8_t* id, bool extendedAddressing, uint8_t address, const sim_bytes_t& bytes,
                      bool padded, uint8_t pad)
{
    sim_bytes_t message(id, id + 4);
    if (extendedAddressing)
        message.push_back(address);
    message.insert(message.end(), bytes.begin(), bytes.end());
    // The size becomes exactly 12, identifier included, so the address byte and bytes together
    // must not exceed 8 or the tail is cut. Three bytes without an address byte get five pad
    // bytes.
    if (padded)
        message.resize(4 + kFrameBytes, pad);
    return message;
}

std::chrono::microseconds stmin_time(uint32_t stmin)
{
    // 0x14 gives 20 ms and 0xF3 gives 300 microseconds; values outside both ranges fall back to
    // the longest time, 127 ms.
    if (stmin <= 0x7F)
        return std::chrono::milliseconds(stmin);
    if (stmin >= 0xF1 && stmin <= 0xF9)
        return std::chrono::microseconds(100 * (stmin - 0xF0));
    return std::chrono::milliseconds(0x7F);
}
