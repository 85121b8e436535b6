// The channel-level request frames: the fixed heads before their variable parts, the reply buffer
// they are answered into, and the encoder of the outbound data frame that carries one message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "j2534.h"
#include "pt_wire.h"

// The reply buffer of every channel request.
constexpr size_t kChannelReplySize = 100;

// cTableAddEntry: the bytes before the entry's messages.
constexpr size_t kFilterEntryHead = 20;   // then mask and pattern
constexpr size_t kPeriodicEntryHead = 25; // then the message
constexpr size_t kRepeatEntryHead = 27;   // then message, pattern and mask
// cTableAddEntry of a flow-control entry (35 bytes): the FilterID the firmware keys received
// frames with, the flow-control message's TxFlags, the first byte of the mask, then the pattern's
// and the flow-control message's data, 5 bytes each, the rest 0.
constexpr size_t kFlowControlEntrySize = 35;
constexpr size_t kFlowControlKeyOffset = 16;
constexpr size_t kFlowControlFlagsOffset = 20;
constexpr size_t kFlowControlMaskOffset = 24;
constexpr size_t kFlowControlPatternOffset = 25;
constexpr size_t kFlowControlFlowOffset = 30;
// A cTableAddEntry entry travels in one outbound frame and states the sizes of a filter's pattern,
// a periodic message, a repeat message and a repeat pattern in one byte each; a filter's mask and
// a repeat mask take the rest of the entry.
constexpr uint32_t kEntrySizeFieldMax = 0xFF;
constexpr size_t kEntryFrameMax = kOutboundRecordData;
static_assert(kPeriodicEntryHead + kEntrySizeFieldMax <= kEntryFrameMax, "a periodic entry is bound by its field");
// RxStatus bits of a LIN resource's inbound record: the board saw a receive error; and the bit the
// host adds when the frame's enhanced checksum matched.
constexpr uint32_t kLinRxError = 0x40000000;
constexpr uint32_t kLinEnhancedChecksum = 0x00010000;
// cSleepChannel, with its trigger's pattern and mask: the first bytes of each, up to the field.
constexpr size_t kSleepFrameSize = 60;
constexpr uint32_t kSleepTriggerFieldSize = 12;

// The cOutboundData frame of one message at `frame`: the header addressed from the main link's
// host address, the message's record head (filter key 0, TxFlags, `word`, sizes) and its data.
// Returns the frame's length, kInboundDataHeadSize + DataSize; the caller has checked DataSize
// against the room it has.
uint32_t encode_outbound_data(uint8_t* frame, quarn_address address, const PASSTHRU_MSG& msg,
                              uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word);
