// cIndication frames: the code and the firmware's time of every indication, and the bytes that
// follow for some codes: the firmware handle of the entry concerned, the CAN frame the firmware
// sent for ISO 15765 traffic, and the CAN controller's error detail. Encoders take the header as
// it goes to the host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_frame_header.h"

struct sIndication {
    uint32_t code; // e_quarn_retval
    uint32_t timestamp;
};

// The bytes the channels read of an indication with this code: kIndicationSize, or more for the
// codes that carry a handle, a segment or an error detail.
size_t indication_size(uint32_t code);

size_t encode_indication(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields);
std::optional<sIndication> decode_indication(const uint8_t* frame, size_t length);

// iMsgTxDonePeriodic, iMsgRxCFTimeout, iMsgRxCFInvalid, iMsgRxFCTimeout: the handle at offset 20.
size_t encode_indication_with_handle(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                                     uint32_t handle);
std::optional<uint32_t> decode_indication_handle(const uint8_t* frame, size_t length);

// iMsgTxDoneFC and iMsgTxDoneSegment: after 4 unused bytes, the frame's flags and length, then its
// 12 bytes (identifier big-endian, then data); kSegmentIndicationSize bytes in all.
constexpr size_t kSegmentBytes = 12;
constexpr size_t kSegmentIndicationSize = 44;
struct sSegment {
    uint32_t flags;
    uint32_t length; // as the firmware reports it; may exceed kSegmentBytes
    uint8_t bytes[kSegmentBytes];
};
size_t encode_segment_indication(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                                 const sSegment& segment);
std::optional<sSegment> decode_segment_indication(const uint8_t* frame, size_t length);

// The CAN controller events 281 and 282: three bytes of detail at offset 20.
constexpr size_t kCanEventDetailBytes = 3;
using can_event_detail_t = std::array<uint8_t, kCanEventDetailBytes>;
size_t encode_can_event(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                        const can_event_detail_t& detail);
std::optional<can_event_detail_t> decode_can_event_detail(const uint8_t* frame, size_t length);

// The same fields of an indication as the channels get it: the head of a frame of at least
// indication_size(code) bytes, which dispatch checks. Nothing for a code of another layout (the
// handle of a segment indication would be its unused word).
std::optional<uint32_t> decode_indication_handle(const inbound_indication_t& indication);
std::optional<sSegment> decode_segment_indication(const inbound_indication_t& indication);
std::optional<can_event_detail_t> decode_can_event_detail(const inbound_indication_t& indication);
