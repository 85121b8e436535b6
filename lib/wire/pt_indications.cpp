#include "pt_indications.h"

#include <cstring>

#include "pt_bytes.h"
#include "pt_codes.h"

namespace {

#pragma pack(push, 1)
struct segment_indication_t {
    inbound_indication_t i;
    uint32_t unused;
    uint32_t flags;
    uint32_t length;
    uint8_t bytes[kSegmentBytes];
};
struct can_event_t {
    inbound_indication_t i;
    uint8_t detail[kCanEventDetailBytes];
};
#pragma pack(pop)

static_assert(offsetof(inbound_indication_t, code) == 12 && offsetof(inbound_indication_t, timestamp) == 16 &&
                  sizeof(inbound_indication_t) == kIndicationSize,
              "indication layout");
static_assert(offsetof(inbound_indication_with_id_t, handle) == kIndicationSize &&
                  sizeof(inbound_indication_with_id_t) == kIndicationWithIdSize,
              "indication with handle layout");
static_assert(offsetof(segment_indication_t, flags) == 24 && offsetof(segment_indication_t, length) == 28 &&
                  offsetof(segment_indication_t, bytes) == 32 && sizeof(segment_indication_t) == kSegmentIndicationSize,
              "segment indication layout");
static_assert(offsetof(can_event_t, detail) == kIndicationSize && sizeof(can_event_t) == 23, "CAN event layout");

void head(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields)
{
    encode_header(frame, header);
    write_u32(frame + offsetof(inbound_indication_t, code), fields.code);
    write_u32(frame + offsetof(inbound_indication_t, timestamp), fields.timestamp);
}

} // namespace

size_t indication_size(uint32_t code)
{
    switch (code) {
    case iMsgTxDonePeriodic:
    case iMsgRxCFTimeout:
    case iMsgRxCFInvalid:
    case iMsgRxFCTimeout:
        return kIndicationWithIdSize;
    case iMsgTxDoneFC:
    case iMsgTxDoneSegment:
        return sizeof(segment_indication_t);
    case kCanEventFirst:
    case kCanEventFirst + 1:
        return sizeof(can_event_t);
    default:
        return kIndicationSize;
    }
}

size_t encode_indication(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields)
{
    head(frame, header, fields);
    return kIndicationSize;
}

std::optional<sIndication> decode_indication(const uint8_t* frame, size_t length)
{
    if (length < kIndicationSize)
        return std::nullopt;
    return sIndication{read_u32(frame + offsetof(inbound_indication_t, code)),
                       read_u32(frame + offsetof(inbound_indication_t, timestamp))};
}

size_t encode_indication_with_handle(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                                     uint32_t handle)
{
    head(frame, header, fields);
    write_u32(frame + offsetof(inbound_indication_with_id_t, handle), handle);
    return kIndicationWithIdSize;
}

std::optional<uint32_t> decode_indication_handle(const uint8_t* frame, size_t length)
{
    if (length < kIndicationWithIdSize)
        return std::nullopt;
    return read_u32(frame + offsetof(inbound_indication_with_id_t, handle));
}

size_t encode_segment_indication(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                                 const sSegment& segment)
{
    head(frame, header, fields);
    write_u32(frame + offsetof(segment_indication_t, unused), 0);
    write_u32(frame + offsetof(segment_indication_t, flags), segment.flags);
    write_u32(frame + offsetof(segment_indication_t, length), segment.length);
    memcpy(frame + offsetof(segment_indication_t, bytes), segment.bytes, kSegmentBytes);
    return sizeof(segment_indication_t);
}

std::optional<sSegment> decode_segment_indication(const uint8_t* frame, size_t length)
{
    if (length < sizeof(segment_indication_t))
        return std::nullopt;
    sSegment segment;
    segment.flags = read_u32(frame + offsetof(segment_indication_t, flags));
    segment.length = read_u32(frame + offsetof(segment_indication_t, length));
    memcpy(segment.bytes, frame + offsetof(segment_indication_t, bytes), kSegmentBytes);
    return segment;
}

size_t encode_can_event(uint8_t* frame, const wireframe_header_t& header, const sIndication& fields,
                        const can_event_detail_t& detail)
{
    head(frame, header, fields);
    memcpy(frame + offsetof(can_event_t, detail), detail.data(), kCanEventDetailBytes);
    return sizeof(can_event_t);
}

std::optional<can_event_detail_t> decode_can_event_detail(const uint8_t* frame, size_t length)
{
    if (length < sizeof(can_event_t))
        return std::nullopt;
    can_event_detail_t detail;
    memcpy(detail.data(), frame + offsetof(can_event_t, detail), kCanEventDetailBytes);
    return detail;
}

namespace {

const uint8_t* frame_of(const inbound_indication_t& indication)
{
    return reinterpret_cast<const uint8_t*>(&indication);
}

// The frame's bytes are known only up to indication_size(code); a code of another layout has other
// words where this one's fields would be, so it gives none (length 0).
size_t length_if(const inbound_indication_t& indication, size_t layout)
{
    return indication_size(indication.code) == layout ? layout : 0;
}

} // namespace

std::optional<uint32_t> decode_indication_handle(const inbound_indication_t& indication)
{
    return decode_indication_handle(frame_of(indication), length_if(indication, kIndicationWithIdSize));
}

std::optional<sSegment> decode_segment_indication(const inbound_indication_t& indication)
{
    return decode_segment_indication(frame_of(indication), length_if(indication, sizeof(segment_indication_t)));
}

std::optional<can_event_detail_t> decode_can_event_detail(const inbound_indication_t& indication)
{
    return decode_can_event_detail(frame_of(indication), length_if(indication, sizeof(can_event_t)));
}
