// Frames and records that carry one vehicle message or one block of samples: the cInboundData
// frame of a received message, the cOutboundData frame as the firmware reads it (the same layout,
// TxFlags and the write's timeout in the words of RxStatus and Timestamp), the LIN board's
// inbound record, and the analog link's sample record, which has no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_frame_header.h"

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
