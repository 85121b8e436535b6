// The batch of outbound device records that a write fills: taken from the system when a write
// first needs it and given back when the write ends, so that an idle channel carries none of its
// 1.2 MB and a finished write leaves none of it resident.
#pragma once

#include <cstddef>

#include "pt_ring_pages.h"
#include "pt_wire.h"

class cOutboundRecords {
public:
    static constexpr size_t kRecords = 300;

    // The records, taken on first use; throws std::bad_alloc when the system has no room.
    CAN_OUTBOUND_MSG* data();
    operator CAN_OUTBOUND_MSG*() { return data(); }
    void release() { pages = cRingPages(); }

private:
    cRingPages pages;
};
