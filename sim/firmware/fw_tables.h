// The firmware's tables of a channel (cTableAddEntry): pass and block filters, flow-control
// entries, periodic and repeat messages, each entry under a handle unique in the firmware.
#pragma once

#include <cstdint>
#include <string>

#include "fw_iso.h"
#include "pt_codes.h"
#include "pt_table_entries.h"
#include "sim_frames.h"

bool is_table(uint32_t table);
// Entries one table of a channel holds at most.
size_t table_capacity(uint32_t table);

struct sTableEntry {
    uint32_t handle = 0;
    uint32_t table = 0;
    // Filters: data & mask must equal pattern over the pattern's length, for frames of this width.
    bool extended = false;
    uint8_t filterType = 0;
    sim_bytes_t mask;
    sim_bytes_t pattern;
    // Periodic and repeat messages: identifier and payload as the channel's messages carry them.
    uint32_t intervalMs = 0;
    uint32_t txFlags = 0;
    sim_bytes_t message;
    // Repeat messages: repeated until (condition 0) or while (condition 1) received frames match.
    uint32_t condition = 0;
    bool running = false;
    // Flow-control entries are kept as sent.
    sFlowControlEntry flowControl{};
};

// The entry of a cTableAddEntry request; false with the firmware's refusal when it takes none.
bool parse_table_entry(const sim_bytes_t& frame, sTableEntry& entry, uint32_t& refusal, std::string& why);
// data & mask == pattern over the pattern's length; shorter data never matches.
bool pattern_matches(const sim_bytes_t& mask, const sim_bytes_t& pattern, const sim_bytes_t& data);
// A pass or block filter applies to frames of its width only.
bool filter_matches(const sTableEntry& filter, const sim_bytes_t& message, bool extended);
