// Board reports as the firmware sends them, sized exactly as received.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "pt_topology.h"

struct sReport {
    std::initializer_list<unsigned> canSlots;
    bool analog = false;
    uint32_t configuration = 0;
};

// Writes the least significant byte first, whatever the host's byte order; offset + 4 must not
// pass the end of the vector.
inline void put_word(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> board_report(const sReport& report, size_t length = kBoardReportMinSize)
{
    std::vector<uint8_t> bytes(length, 0);
    // Slot 5 sets the word at 56 + 20 = 76. Slot 7 would land on the analog word at 84, so slots
    // run from 0 to 6.
    for (unsigned slot : report.canSlots)
        put_word(bytes, 56 + 4 * slot, 1);
    if (report.analog)
        put_word(bytes, 84, 1);
    // Fills bytes 88 to 91 even when zero, so length must be at least 92.
    put_word(bytes, 88, report.configuration);
    return bytes;
}

inline quarn_topology_t topology_of(const sReport& report, eLinNode lin = eLinNode::none)
{
    const std::vector<uint8_t> bytes = board_report(report);
    return quarn_read_board_report(nullptr, bytes.data(), bytes.size(), lin, nullptr).topologyList;
}
