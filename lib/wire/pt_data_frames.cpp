#include "pt_data_frames.h"

#include <cstring>

#include "pt_address.h"
#include "pt_bytes.h"
#include "pt_codes.h"

namespace {

constexpr size_t kRecordAt = offsetof(inbound_data_t, d);

static_assert(kRecordAt == kWireHeaderSize, "data frame layout");
static_assert(kRecordAt + offsetof(j2534_struct_t, filterKey) == 12 &&
                  kRecordAt + offsetof(j2534_struct_t, RxStatusTxFlags) == 16 &&
                  kRecordAt + offsetof(j2534_struct_t, Timestamp) == 20 &&
                  kRecordAt + offsetof(j2534_struct_t, DataSize) == 24 &&
                  kRecordAt + offsetof(j2534_struct_t, ExtraDataIndex) == 26 &&
                  kRecordAt + offsetof(j2534_struct_t, Data) == kInboundDataHeadSize,
              "data frame layout");
static_assert(offsetof(j2534_struct_t, Data) == kJ2534StructHeadSize, "data record layout");
static_assert(offsetof(analog_struct_t, timestamp) == 0 && offsetof(analog_struct_t, samples) == kAnalogHeadSize,
              "analog record layout");

uint8_t* field(uint8_t* frame, size_t offset) { return frame + kRecordAt + offset; }
const uint8_t* field(const uint8_t* frame, size_t offset) { return frame + kRecordAt + offset; }

} // namespace

size_t encode_inbound_data(uint8_t* frame, size_t room, const wireframe_header_t& header, const sDataRecord& record)
{
    if (room < kInboundDataHeadSize || room - kInboundDataHeadSize < record.data.size)
        return 0;
    encode_header(frame, header);
    write_u32(field(frame, offsetof(j2534_struct_t, filterKey)), record.filterKey);
    write_u32(field(frame, offsetof(j2534_struct_t, RxStatusTxFlags)), record.RxStatusTxFlags);
    write_u32(field(frame, offsetof(j2534_struct_t, Timestamp)), record.Timestamp);
    write_u16(field(frame, offsetof(j2534_struct_t, DataSize)), record.DataSize);
    write_u16(field(frame, offsetof(j2534_struct_t, ExtraDataIndex)), record.ExtraDataIndex);
    if (record.data.size)
        memcpy(frame + kInboundDataHeadSize, record.data.data, record.data.size);
    return kInboundDataHeadSize + record.data.size;
}

uint32_t encode_outbound_data(uint8_t* frame, quarn_address address, const PASSTHRU_MSG& msg,
                              uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word)
{
    const wireframe_header_t header{address, kHostMainAddress, cOutboundData, major_transaction_id,
                                    minor_transaction_id, 0};
    const sDataRecord record{0, msg.TxFlags, word, static_cast<uint16_t>(msg.DataSize),
                             static_cast<uint16_t>(msg.ExtraDataIndex), {msg.Data, msg.DataSize}};
    return static_cast<uint32_t>(encode_inbound_data(frame, kInboundDataHeadSize + msg.DataSize, header, record));
}

std::optional<sDataRecord> decode_data_frame(const uint8_t* frame, size_t length)
{
    if (length < kInboundDataHeadSize)
        return std::nullopt;
    const uint16_t size = read_u16(field(frame, offsetof(j2534_struct_t, DataSize)));
    if (length != kInboundDataHeadSize + size)
        return std::nullopt;
    return sDataRecord{read_u32(field(frame, offsetof(j2534_struct_t, filterKey))),
                       read_u32(field(frame, offsetof(j2534_struct_t, RxStatusTxFlags))),
                       read_u32(field(frame, offsetof(j2534_struct_t, Timestamp))),
                       size,
                       read_u16(field(frame, offsetof(j2534_struct_t, ExtraDataIndex))),
                       {frame + kInboundDataHeadSize, size}};
}

const j2534_struct_t* data_frame_record(const uint8_t* frame, size_t length)
{
    if (!decode_data_frame(frame, length))
        return nullptr;
    return reinterpret_cast<const j2534_struct_t*>(frame + kRecordAt);
}

sDataRecord lin_record(uint32_t RxStatus, uint32_t Timestamp, sByteView linFrame)
{
    const auto size = static_cast<uint16_t>(linFrame.size);
    return {0, RxStatus, Timestamp, size, static_cast<uint16_t>(size == 0 ? 0 : size - 1), linFrame};
}

void stamp_data_frame(uint8_t* frame, size_t length, uint32_t time)
{
    if (length >= kInboundDataHeadSize)
        write_u32(field(frame, offsetof(j2534_struct_t, Timestamp)), time);
}

void stamp_indication(uint8_t* frame, size_t length, uint32_t time)
{
    if (length >= kIndicationSize)
        write_u32(frame + offsetof(inbound_indication_t, timestamp), time);
}

size_t encode_analog_record(uint8_t* record, size_t room, uint32_t timestamp, const uint8_t* samples, size_t count)
{
    if (room < kAnalogHeadSize || room - kAnalogHeadSize < count)
        return 0;
    write_u32(record + offsetof(analog_struct_t, timestamp), timestamp);
    if (count)
        memcpy(record + kAnalogHeadSize, samples, count);
    return kAnalogHeadSize + count;
}

std::optional<sAnalogRecord> decode_analog_record(const uint8_t* record, size_t length)
{
    if (length < kAnalogHeadSize)
        return std::nullopt;
    return sAnalogRecord{read_u32(record + offsetof(analog_struct_t, timestamp)),
                         {record + kAnalogHeadSize, length - kAnalogHeadSize}};
}
