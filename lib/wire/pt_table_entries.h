// cTableAddEntry: the entries of the firmware's tables (pass and block filters, periodic and
// repeat messages, flow-control filters), with the table number that tells them apart. The reply
// carries the entry's firmware handle (decode_table_handle_reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "j2534.h"
#include "pt_frame_header.h"

// The bytes before an entry's messages.
constexpr size_t kFilterEntryHead = 20;   // then mask and pattern
constexpr size_t kPeriodicEntryHead = 25; // then the message
constexpr size_t kRepeatEntryHead = 27;   // then message, pattern and mask
// The flow-control entry: the FilterID the firmware keys received frames with, the flow-control
// message's TxFlags, the first byte of the mask, then the pattern's and the flow-control message's
// data, 5 bytes each.
constexpr size_t kFlowControlEntrySize = 35;
// An entry travels in one outbound frame and states the sizes of a filter's pattern, a periodic
// message, a repeat message and a repeat pattern in one byte each; a filter's mask and a repeat
// mask take the rest of the entry.
constexpr uint32_t kEntrySizeFieldMax = 0xFF;
constexpr size_t kEntryFrameMax = kOutboundRecordData;
static_assert(kPeriodicEntryHead + kEntrySizeFieldMax <= kEntryFrameMax, "a periodic entry is bound by its field");
// The rule the encoders keep; callers test it first to tell which size is at fault.
constexpr bool fits_entry_size_field(uint64_t DataSize) { return DataSize <= kEntrySizeFieldMax; }
constexpr bool fits_entry_frame(uint64_t length) { return length <= kEntryFrameMax; }

// The longest entry of each kind: the room an encoder needs. Sizes with a field of their own are
// bound by it (kEntrySizeFieldMax), the rest by one frame.
constexpr size_t kFilterEntryMax = kEntryFrameMax;
constexpr size_t kPeriodicEntryMax = kPeriodicEntryHead + kEntrySizeFieldMax;
constexpr size_t kRepeatEntryMax = kEntryFrameMax;

// The lengths of the entries of these messages, which may exceed what one entry can be
// (kFilterEntryMax, kRepeatEntryMax).
uint64_t filter_entry_length(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);
uint64_t repeat_entry_length(const REPEAT_MSG_SETUP& setup);

// The table number at offset 12 of every table command.
std::optional<uint32_t> decode_table_number(const uint8_t* frame, size_t length);

// Pass or block filter: the mask's data, then the pattern's. The frame gives the pattern's size;
// the mask's is what remains.
struct sFilterEntry {
    uint32_t table;     // tablePassFilter or tableBlockFilter
    bool id29;          // the mask message's TxFlags carry CAN_29BIT_ID
    uint8_t filterType; // PASS_FILTER or BLOCK_FILTER
    sByteView mask;
    sByteView pattern;
};
// 0 when the pattern is too long for its size field or the entry for one frame.
size_t encode_filter_entry(uint8_t* frame, wireframe_header_t header, uint32_t table, uint8_t filterType,
                           const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);
std::optional<sFilterEntry> decode_filter_entry(const uint8_t* frame, size_t length);

struct sPeriodicEntry {
    uint32_t TimeInterval; // ms
    uint32_t TxFlags;
    sByteView data;
};
// 0 when the message is too long for its size field.
size_t encode_periodic_entry(uint8_t* frame, wireframe_header_t header, const PASSTHRU_MSG& msg, uint32_t TimeInterval);
// Nothing unless the frame is exactly as long as its message's size says.
std::optional<sPeriodicEntry> decode_periodic_entry(const uint8_t* frame, size_t length);

// Repeat message: the message, the pattern and the mask back to back. The frame gives the sizes
// of the first two; the mask's is what remains.
struct sRepeatEntry {
    uint32_t TimeInterval;
    uint32_t TxFlags; // of the message
    uint8_t Condition;
    sByteView message;
    sByteView pattern;
    sByteView mask;
};
// 0 when the message or the pattern is too long for its size field or the entry for one frame.
size_t encode_repeat_entry(uint8_t* frame, wireframe_header_t header, const REPEAT_MSG_SETUP& setup);
std::optional<sRepeatEntry> decode_repeat_entry(const uint8_t* frame, size_t length);

// The flow-control entry: the FilterID the firmware keys received frames with, the flow-control
// message's TxFlags, the mask's first byte, then pattern and flow-control data, the rest 0.
constexpr size_t kFlowControlBytes = 5;
struct sFlowControlTableEntry {
    uint32_t FilterID;
    uint32_t TxFlags;
    uint8_t maskByte;
    uint8_t pattern[kFlowControlBytes];
    uint8_t flowControl[kFlowControlBytes];
};
// Copies at most kFlowControlBytes of the pattern and the flow-control message.
size_t encode_flow_control_entry(uint8_t* frame, wireframe_header_t header, uint32_t FilterID, const PASSTHRU_MSG& mask,
                                 const PASSTHRU_MSG& pattern, const PASSTHRU_MSG& flowControl);
std::optional<sFlowControlTableEntry> decode_flow_control_entry(const uint8_t* frame, size_t length);
