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
// The data a filter's mask and pattern, a periodic message and each message of a repeat entry
// carry at most: one CAN frame's identifier and payload.
constexpr uint32_t kEntryDataMax = 12;
// RxStatus bits of a LIN resource's inbound record: the board saw a receive error; and the bit the
// host adds when the frame's enhanced checksum matched.
constexpr uint32_t kLinRxError = 0x40000000;
constexpr uint32_t kLinEnhancedChecksum = 0x00010000;
// cSleepChannel, with its trigger's pattern and mask.
constexpr size_t kSleepFrameSize = 60;
// The running flag in the reply to the cIoctl ioctlQueryRepeat.
constexpr size_t kReplyRunningOffset = kRespTextOffset;

// The cOutboundData frame of one message at `frame`: the header addressed from the main link's
// host address, the message's record head (filter key 0, TxFlags, `word`, sizes) and its data.
// Returns the frame's length, kInboundDataHeadSize + DataSize; the caller has checked DataSize
// against the room it has.
uint32_t encode_outbound_data(uint8_t* frame, quarn_address address, const PASSTHRU_MSG& msg,
                              uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word);
