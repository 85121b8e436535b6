// The cGetBoardInfo reply, as far as the topology is built from it: one word per CAN slot, the
// analog board's word and the configuration word (pt_board_resources.h says what they mean).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_board_resources.h"
#include "pt_frame_header.h"

struct sBoardReport {
    uint32_t canSlots[kCanSlots]; // nonzero: a board in the slot
    uint32_t adc;                 // nonzero: the analog board is fitted
    uint32_t configuration;
};

// kBoardReportMinSize bytes; the words the topology does not read are 0.
size_t encode_board_report(uint8_t* frame, const wireframe_header_t& header, uint32_t retval,
                           const sBoardReport& report);
std::optional<sBoardReport> decode_board_report(const uint8_t* frame, size_t length);
