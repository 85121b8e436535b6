#include "pt_table_entries.h"

#include <algorithm>
#include <cstring>

#include "pt_bytes.h"
#include "pt_codes.h"

namespace {

#pragma pack(push, 1)
struct filter_entry_t {
    wireframe_header_t h;
    uint32_t table;
    uint8_t zero;
    uint8_t id29;
    uint8_t filterType;
    uint8_t patternSize;
    uint8_t data[1];
};
struct periodic_entry_t {
    wireframe_header_t h;
    uint32_t table;
    uint32_t TimeInterval;
    uint32_t TxFlags;
    uint8_t DataSize;
    uint8_t data[1];
};
struct repeat_entry_t {
    wireframe_header_t h;
    uint32_t table;
    uint32_t TimeInterval;
    uint32_t TxFlags;
    uint8_t messageSize;
    uint8_t patternSize;
    uint8_t Condition;
    uint8_t data[1];
};
struct flow_control_entry_t {
    wireframe_header_t h;
    uint32_t table;
    uint32_t FilterID;
    uint32_t TxFlags;
    uint8_t maskByte;
    uint8_t pattern[kFlowControlBytes];
    uint8_t flowControl[kFlowControlBytes];
};
#pragma pack(pop)

static_assert(offsetof(filter_entry_t, table) == 12 && offsetof(filter_entry_t, zero) == 16 &&
                  offsetof(filter_entry_t, id29) == 17 && offsetof(filter_entry_t, filterType) == 18 &&
                  offsetof(filter_entry_t, patternSize) == 19 && offsetof(filter_entry_t, data) == kFilterEntryHead,
              "filter entry layout");
static_assert(offsetof(periodic_entry_t, TimeInterval) == 16 && offsetof(periodic_entry_t, TxFlags) == 20 &&
                  offsetof(periodic_entry_t, DataSize) == 24 && offsetof(periodic_entry_t, data) == kPeriodicEntryHead,
              "periodic entry layout");
static_assert(offsetof(repeat_entry_t, TimeInterval) == 16 && offsetof(repeat_entry_t, TxFlags) == 20 &&
                  offsetof(repeat_entry_t, messageSize) == 24 && offsetof(repeat_entry_t, patternSize) == 25 &&
                  offsetof(repeat_entry_t, Condition) == 26 && offsetof(repeat_entry_t, data) == kRepeatEntryHead,
              "repeat entry layout");
static_assert(offsetof(flow_control_entry_t, FilterID) == 16 && offsetof(flow_control_entry_t, TxFlags) == 20 &&
                  offsetof(flow_control_entry_t, maskByte) == 24 && offsetof(flow_control_entry_t, pattern) == 25 &&
                  offsetof(flow_control_entry_t, flowControl) == 30 &&
                  sizeof(flow_control_entry_t) == kFlowControlEntrySize,
              "flow-control entry layout");

void entry_head(uint8_t* frame, wireframe_header_t header, uint32_t table)
{
    header.command = cTableAddEntry;
    encode_header(frame, header);
    write_u32(frame + offsetof(filter_entry_t, table), table);
}

uint8_t* put(uint8_t* at, const PASSTHRU_MSG& msg)
{
    memcpy(at, msg.Data, msg.DataSize);
    return at + msg.DataSize;
}

} // namespace

uint64_t filter_entry_length(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern)
{
    return uint64_t{kFilterEntryHead} + mask.DataSize + pattern.DataSize;
}

uint64_t repeat_entry_length(const REPEAT_MSG_SETUP& setup)
{
    uint64_t length = kRepeatEntryHead;
    for (const PASSTHRU_MSG& part : setup.RepeatMsgData)
        length += part.DataSize;
    return length;
}

std::optional<uint32_t> decode_table_number(const uint8_t* frame, size_t length)
{
    if (length < offsetof(filter_entry_t, table) + sizeof(uint32_t))
        return std::nullopt;
    return read_u32(frame + offsetof(filter_entry_t, table));
}

size_t encode_filter_entry(uint8_t* frame, wireframe_header_t header, uint32_t table, uint8_t filterType,
                           const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern)
{
    if (!fits_entry_size_field(pattern.DataSize) || !fits_entry_frame(filter_entry_length(mask, pattern)))
        return 0;
    entry_head(frame, header, table);
    frame[offsetof(filter_entry_t, zero)] = 0;
    frame[offsetof(filter_entry_t, id29)] = (mask.TxFlags & CAN_29BIT_ID) != 0 ? 1 : 0;
    frame[offsetof(filter_entry_t, filterType)] = filterType;
    frame[offsetof(filter_entry_t, patternSize)] = static_cast<uint8_t>(pattern.DataSize);
    const uint8_t* end = put(put(frame + kFilterEntryHead, mask), pattern);
    return static_cast<size_t>(end - frame);
}

std::optional<sFilterEntry> decode_filter_entry(const uint8_t* frame, size_t length)
{
    if (length < kFilterEntryHead)
        return std::nullopt;
    const size_t patternSize = frame[offsetof(filter_entry_t, patternSize)];
    if (length - kFilterEntryHead < patternSize)
        return std::nullopt;
    const size_t maskSize = length - kFilterEntryHead - patternSize;
    const uint8_t* data = frame + kFilterEntryHead;
    return sFilterEntry{read_u32(frame + offsetof(filter_entry_t, table)),
                        frame[offsetof(filter_entry_t, id29)] != 0,
                        frame[offsetof(filter_entry_t, filterType)],
                        {data, maskSize},
                        {data + maskSize, patternSize}};
}

size_t encode_periodic_entry(uint8_t* frame, wireframe_header_t header, const PASSTHRU_MSG& msg, uint32_t TimeInterval)
{
    if (!fits_entry_size_field(msg.DataSize))
        return 0;
    entry_head(frame, header, tablePeriodic);
    write_u32(frame + offsetof(periodic_entry_t, TimeInterval), TimeInterval);
    write_u32(frame + offsetof(periodic_entry_t, TxFlags), msg.TxFlags);
    frame[offsetof(periodic_entry_t, DataSize)] = static_cast<uint8_t>(msg.DataSize);
    put(frame + kPeriodicEntryHead, msg);
    return kPeriodicEntryHead + msg.DataSize;
}

std::optional<sPeriodicEntry> decode_periodic_entry(const uint8_t* frame, size_t length)
{
    if (length < kPeriodicEntryHead)
        return std::nullopt;
    const size_t size = frame[offsetof(periodic_entry_t, DataSize)];
    if (length != kPeriodicEntryHead + size)
        return std::nullopt;
    return sPeriodicEntry{read_u32(frame + offsetof(periodic_entry_t, TimeInterval)),
                          read_u32(frame + offsetof(periodic_entry_t, TxFlags)),
                          {frame + kPeriodicEntryHead, size}};
}

size_t encode_repeat_entry(uint8_t* frame, wireframe_header_t header, const REPEAT_MSG_SETUP& setup)
{
    const PASSTHRU_MSG* parts = setup.RepeatMsgData;
    if (!fits_entry_size_field(parts[0].DataSize) || !fits_entry_size_field(parts[1].DataSize) ||
        !fits_entry_frame(repeat_entry_length(setup)))
        return 0;
    entry_head(frame, header, tableRepeat);
    write_u32(frame + offsetof(repeat_entry_t, TimeInterval), setup.TimeInterval);
    write_u32(frame + offsetof(repeat_entry_t, TxFlags), setup.RepeatMsgData[0].TxFlags);
    frame[offsetof(repeat_entry_t, messageSize)] = static_cast<uint8_t>(setup.RepeatMsgData[0].DataSize);
    frame[offsetof(repeat_entry_t, patternSize)] = static_cast<uint8_t>(setup.RepeatMsgData[1].DataSize);
    frame[offsetof(repeat_entry_t, Condition)] = static_cast<uint8_t>(setup.Condition);
    uint8_t* at = frame + kRepeatEntryHead;
    for (const PASSTHRU_MSG& part : setup.RepeatMsgData)
        at = put(at, part);
    return static_cast<size_t>(at - frame);
}

std::optional<sRepeatEntry> decode_repeat_entry(const uint8_t* frame, size_t length)
{
    if (length < kRepeatEntryHead)
        return std::nullopt;
    const size_t messageSize = frame[offsetof(repeat_entry_t, messageSize)];
    const size_t patternSize = frame[offsetof(repeat_entry_t, patternSize)];
    if (length - kRepeatEntryHead < messageSize + patternSize)
        return std::nullopt;
    const uint8_t* data = frame + kRepeatEntryHead;
    const size_t maskSize = length - kRepeatEntryHead - messageSize - patternSize;
    return sRepeatEntry{read_u32(frame + offsetof(repeat_entry_t, TimeInterval)),
                        read_u32(frame + offsetof(repeat_entry_t, TxFlags)),
                        frame[offsetof(repeat_entry_t, Condition)],
                        {data, messageSize},
                        {data + messageSize, patternSize},
                        {data + messageSize + patternSize, maskSize}};
}

size_t encode_flow_control_entry(uint8_t* frame, wireframe_header_t header, uint32_t FilterID, const PASSTHRU_MSG& mask,
                                 const PASSTHRU_MSG& pattern, const PASSTHRU_MSG& flowControl)
{
    entry_head(frame, header, tableFlowControl);
    write_u32(frame + offsetof(flow_control_entry_t, FilterID), FilterID);
    write_u32(frame + offsetof(flow_control_entry_t, TxFlags), flowControl.TxFlags);
    frame[offsetof(flow_control_entry_t, maskByte)] = mask.Data[0];
    uint8_t* patternAt = frame + offsetof(flow_control_entry_t, pattern);
    uint8_t* flowAt = frame + offsetof(flow_control_entry_t, flowControl);
    memset(patternAt, 0, 2 * kFlowControlBytes);
    memcpy(patternAt, pattern.Data, std::min<size_t>(pattern.DataSize, kFlowControlBytes));
    memcpy(flowAt, flowControl.Data, std::min<size_t>(flowControl.DataSize, kFlowControlBytes));
    return sizeof(flow_control_entry_t);
}

std::optional<sFlowControlTableEntry> decode_flow_control_entry(const uint8_t* frame, size_t length)
{
    if (length < sizeof(flow_control_entry_t))
        return std::nullopt;
    sFlowControlTableEntry entry;
    entry.FilterID = read_u32(frame + offsetof(flow_control_entry_t, FilterID));
    entry.TxFlags = read_u32(frame + offsetof(flow_control_entry_t, TxFlags));
    entry.maskByte = frame[offsetof(flow_control_entry_t, maskByte)];
    memcpy(entry.pattern, frame + offsetof(flow_control_entry_t, pattern), kFlowControlBytes);
    memcpy(entry.flowControl, frame + offsetof(flow_control_entry_t, flowControl), kFlowControlBytes);
    return entry;
}
