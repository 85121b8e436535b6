// The firmware's half of ISO 15765-2: the flow-control table entries of a channel and how a
// received frame is matched against them, and the state of one segmented receive per entry and
// one segmented send per controller.
#pragma once

#include <chrono>
#include <cstdint>

#include "pt_address.h"
#include "pt_table_entries.h"
#include "sim_frames.h"

// The frame types by the upper nibble of the PCI byte.
enum eIsoFrame : uint32_t { isoSingle = 0, isoFirst = 1, isoConsecutive = 2, isoFlowControl = 3 };

// A flow-control table entry as the host sends it: the FilterID it keys received frames with,
// the TxFlags of the flow-control message, the first byte of the mask, the pattern (the peer's
// identifier, and address byte with extended addressing) and the flow-control message (the
// identifier the firmware sends towards that peer).
struct sFlowControlEntry : sFlowControlTableEntry {

    bool extended_addressing() const;
    bool id29() const;
    bool padded() const;
    // A received frame of the peer: its identifier is the pattern's (the most significant byte
    // under the mask byte, the rest in full), with extended addressing its first payload byte
    // is the pattern's address byte.
    bool matches_peer(const sim_bytes_t& message, bool extended) const;
    // A message the host writes towards the peer: its identifier (and address byte) is the
    // flow-control message's.
    bool matches_send(const sim_bytes_t& message, bool extended) const;
};

// A frame towards the peer: the identifier (and address byte), then the bytes, padded to 8 with
// `pad` when asked.
sim_bytes_t iso_frame(const uint8_t* id, bool extendedAddressing, uint8_t address, const sim_bytes_t& bytes,
                      bool padded, uint8_t pad);

// The separation time an STmin byte asks for.
std::chrono::microseconds stmin_time(uint32_t stmin);

// One segmented message being received for a flow-control entry.
struct sIsoReceive {
    bool active = false;
    uint32_t expected = 0;
    uint32_t received = 0;
    uint8_t sn = 0;
    uint32_t blockLeft = 0; // consecutive frames before the next flow control; 0: none due
    uint64_t generation = 0; // bumped by every frame, so that a stale timeout does nothing
};

// The segmented message a controller is sending.
struct sIsoSend {
    bool active = false;
    cQuarnAddress from;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint32_t txFlags = 0;
    uint32_t entryHandle = 0;
    sim_bytes_t message; // identifier, address byte, payload
    size_t offset = 0;   // payload bytes sent
    uint8_t sn = 1;
    uint32_t blockLeft = 0;
    std::chrono::microseconds stmin{0};
    bool waitingForFlowControl = false;
    uint32_t waits = 0;
    uint64_t generation = 0;
};
