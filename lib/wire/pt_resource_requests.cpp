#include "pt_resource_requests.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pt_bytes.h"
#include "pt_codes.h"

namespace {

#pragma pack(push, 1)
struct query_repeat_t {
    wireframe_header_t h;
    uint32_t subcode;
    uint32_t unused;
    uint32_t handle;
};
struct sleep_channel_t {
    wireframe_header_t h;
    uint32_t mode;
    uint32_t zero[3];
    uint32_t maskTxFlags;
    uint32_t maskDataSize;
    uint8_t pattern[kSleepTriggerBytes];
    uint8_t mask[kSleepTriggerBytes];
};
#pragma pack(pop)

// The one- and two-word requests (pt_frame_header.h).
static_assert(kOpenChannelSize == 20 && kWakeOpenChannelSize == 16 && kSetValueSize == 20 && kGetValueSize == 16 &&
                  kTableRemoveSize == 20 && kTableClearSize == 16 && kIoctlSize == 16,
              "request sizes");
static_assert(offsetof(query_repeat_t, handle) == 20 && sizeof(query_repeat_t) == kQueryRepeatSize,
              "repeat query layout");
static_assert(offsetof(sleep_channel_t, maskTxFlags) == 28 && offsetof(sleep_channel_t, maskDataSize) == 32 &&
                  offsetof(sleep_channel_t, pattern) == 36 && offsetof(sleep_channel_t, mask) == 48 &&
                  sizeof(sleep_channel_t) == kSleepChannelSize,
              "sleep layout");

} // namespace

size_t encode_open_channel(uint8_t* frame, wireframe_header_t header, const sOpenChannel& fields)
{
    return encode_word_request(frame, header, cOpenChannel, fields.ConnectFlags, fields.baud);
}

std::optional<sOpenChannel> decode_open_channel(const uint8_t* frame, size_t length)
{
    sOpenChannel fields;
    if (!decode_two_words(frame, length, fields.ConnectFlags, fields.baud))
        return std::nullopt;
    return fields;
}

size_t encode_wake_open_channel(uint8_t* frame, wireframe_header_t header, uint32_t ConnectFlags)
{
    return encode_word_request(frame, header, cWakeOpenChannel, ConnectFlags);
}

std::optional<uint32_t> decode_wake_open_channel(const uint8_t* frame, size_t length)
{
    return decode_first_word(frame, length);
}

size_t encode_set_value(uint8_t* frame, wireframe_header_t header, const sSetValue& fields)
{
    return encode_word_request(frame, header, cSetValue, fields.param, fields.value);
}

std::optional<sSetValue> decode_set_value(const uint8_t* frame, size_t length)
{
    sSetValue fields;
    if (!decode_two_words(frame, length, fields.param, fields.value))
        return std::nullopt;
    return fields;
}

size_t encode_get_value(uint8_t* frame, wireframe_header_t header, uint32_t param)
{
    return encode_word_request(frame, header, cGetValue, param);
}

std::optional<uint32_t> decode_get_value(const uint8_t* frame, size_t length) { return decode_first_word(frame, length); }

size_t encode_table_remove(uint8_t* frame, wireframe_header_t header, const sTableRemove& fields)
{
    return encode_word_request(frame, header, cTableRemoveEntry, fields.table, fields.handle);
}

std::optional<sTableRemove> decode_table_remove(const uint8_t* frame, size_t length)
{
    sTableRemove fields;
    if (!decode_two_words(frame, length, fields.table, fields.handle))
        return std::nullopt;
    return fields;
}

size_t encode_table_clear(uint8_t* frame, wireframe_header_t header, uint32_t table)
{
    return encode_word_request(frame, header, cTableClear, table);
}

std::optional<uint32_t> decode_table_clear(const uint8_t* frame, size_t length) { return decode_first_word(frame, length); }

size_t encode_ioctl(uint8_t* frame, wireframe_header_t header, uint32_t subcode)
{
    return encode_word_request(frame, header, cIoctl, subcode);
}

std::optional<uint32_t> decode_ioctl(const uint8_t* frame, size_t length) { return decode_first_word(frame, length); }

size_t encode_query_repeat(uint8_t* frame, wireframe_header_t header, uint32_t handle)
{
    encode_word_request(frame, header, cIoctl, ioctlQueryRepeat, 0);
    write_u32(frame + offsetof(query_repeat_t, handle), handle);
    return sizeof(query_repeat_t);
}

std::optional<uint32_t> decode_query_repeat(const uint8_t* frame, size_t length)
{
    if (length < sizeof(query_repeat_t))
        return std::nullopt;
    return read_u32(frame + offsetof(query_repeat_t, handle));
}

size_t encode_sleep_channel(uint8_t* frame, wireframe_header_t header, uint32_t mode)
{
    encode_word_request(frame, header, cSleepChannel, mode);
    memset(frame + offsetof(sleep_channel_t, zero), 0, sizeof(sleep_channel_t) - offsetof(sleep_channel_t, zero));
    return sizeof(sleep_channel_t);
}

size_t encode_sleep_channel(uint8_t* frame, wireframe_header_t header, uint32_t mode, const PASSTHRU_MSG& mask,
                            const PASSTHRU_MSG& pattern)
{
    encode_sleep_channel(frame, header, mode);
    const uint32_t copied = std::min(mask.DataSize, kSleepTriggerBytes);
    write_u32(frame + offsetof(sleep_channel_t, maskTxFlags), mask.TxFlags);
    write_u32(frame + offsetof(sleep_channel_t, maskDataSize), mask.DataSize);
    memcpy(frame + offsetof(sleep_channel_t, pattern), pattern.Data, copied);
    memcpy(frame + offsetof(sleep_channel_t, mask), mask.Data, copied);
    return sizeof(sleep_channel_t);
}

std::optional<sSleepChannel> decode_sleep_channel(const uint8_t* frame, size_t length)
{
    if (length < offsetof(sleep_channel_t, zero))
        return std::nullopt;
    // The frame padded with zeros to the full layout: short frames read as having no trigger.
    uint8_t full[sizeof(sleep_channel_t)] = {};
    memcpy(full, frame, std::min(length, sizeof full));
    sSleepChannel fields;
    fields.mode = read_u32(full + offsetof(sleep_channel_t, mode));
    static_assert(sizeof fields.reserved == sizeof(sleep_channel_t::zero), "reserved words");
    for (size_t i = 0; i < std::size(fields.reserved); ++i)
        fields.reserved[i] = read_u32(full + offsetof(sleep_channel_t, zero) + i * sizeof(uint32_t));
    fields.maskTxFlags = read_u32(full + offsetof(sleep_channel_t, maskTxFlags));
    fields.maskDataSize = read_u32(full + offsetof(sleep_channel_t, maskDataSize));
    memcpy(fields.pattern, full + offsetof(sleep_channel_t, pattern), sizeof fields.pattern);
    memcpy(fields.mask, full + offsetof(sleep_channel_t, mask), sizeof fields.mask);
    return fields;
}
