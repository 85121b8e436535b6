// Frames and records that carry one vehicle message or one block of samples: the cInboundData
// frame of a received message, the cOutboundData frame as the firmware reads it (the same layout,
// TxFlags and the write's timeout in the words of RxStatus and Timestamp), the LIN board's
// inbound record, and the analog link's sample record, which has no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "j2534.h"
#include "pt_frame_header.h"

// RxStatus bits of a LIN resource's inbound record: the board saw a receive error; and the bit the
// host adds when the frame's enhanced checksum matched.
constexpr uint32_t kLinRxError = 0x40000000;
constexpr uint32_t kLinEnhancedChecksum = 0x00010000;

// The cOutboundData frame of one message at `frame`: the header addressed from the main link's
// host address, the message's record head (filter key 0, TxFlags, `word`, sizes) and its data.
// Returns the frame's length, kInboundDataHeadSize + DataSize; the caller has checked DataSize
// against the room it has.
uint32_t encode_outbound_data(uint8_t* frame, quarn_address address, const PASSTHRU_MSG& msg,
                              uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word);

// The j2534_struct_t that follows the header.
struct sDataRecord {
    uint32_t filterKey;
    uint32_t RxStatusTxFlags;
    uint32_t Timestamp; // of an outbound frame: the write's timeout in ms
    uint16_t DataSize;
    uint16_t ExtraDataIndex;
    sByteView data;
};

// The header as it goes to the host, the record's words as given (a test may make them lie) and
// its data's bytes. 0 when `room` cannot hold kInboundDataHeadSize + data.size bytes.
size_t encode_inbound_data(uint8_t* frame, size_t room, const wireframe_header_t& header, const sDataRecord& record);
// A data frame of either direction; nothing unless it is exactly kInboundDataHeadSize + DataSize
// bytes long.
std::optional<sDataRecord> decode_data_frame(const uint8_t* frame, size_t length);
// The record of a data frame in place, for the channels that read it field by field; nullptr
// unless decode_data_frame accepts the frame.
const j2534_struct_t* data_frame_record(const uint8_t* frame, size_t length);

// The record of a LIN frame (identifier, data, checksum) that the LIN board received: filter key
// 0, ExtraDataIndex the index of the checksum byte (0 for an empty frame).
sDataRecord lin_record(uint32_t RxStatus, uint32_t Timestamp, sByteView linFrame);

// Replace the firmware's time in a data frame or an indication (the LIN serial link's frames get
// the host clock); a frame too short for it stays as it is.
void stamp_data_frame(uint8_t* frame, size_t length, uint32_t time);
void stamp_indication(uint8_t* frame, size_t length, uint32_t time);

// analog_struct_t: the time of the block, then its samples.
struct sAnalogRecord {
    uint32_t timestamp;
    sByteView samples;
};
// 0 when `room` cannot hold kAnalogHeadSize + count bytes.
size_t encode_analog_record(uint8_t* record, size_t room, uint32_t timestamp, const uint8_t* samples, size_t count);
std::optional<sAnalogRecord> decode_analog_record(const uint8_t* record, size_t length);
