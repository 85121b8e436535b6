#include "pt_device_requests.h"

#include <cstring>

#include "pt_bytes.h"
#include "pt_codes.h"

namespace {

#pragma pack(push, 1)
struct pin_control_t {
    wireframe_header_t h;
    uint32_t attach;
    uint32_t pin;
    uint32_t extra;
};
struct set_sleep_mode_t {
    wireframe_header_t h;
    uint32_t mode;
    uint32_t value;
    uint32_t zero[2];
    uint8_t reserved[32];
};
struct set_nv_t {
    wireframe_header_t h;
    uint32_t area;
    uint32_t offset;
    uint32_t length;
    uint8_t zero[3];
    uint8_t guard;
    uint8_t data[1];
};
struct get_nv_t {
    wireframe_header_t h;
    uint32_t area;
    uint32_t offset;
    uint32_t length;
};
#pragma pack(pop)

static_assert(offsetof(pin_control_t, attach) == 12 && offsetof(pin_control_t, pin) == 16 &&
                  offsetof(pin_control_t, extra) == 20 && sizeof(pin_control_t) == kPinControlSize,
              "pin control layout");
static_assert(offsetof(set_sleep_mode_t, mode) == 12 && offsetof(set_sleep_mode_t, value) == 16 &&
                  offsetof(set_sleep_mode_t, reserved) == 28 && sizeof(set_sleep_mode_t) == kSetSleepModeSize,
              "set sleep mode layout");
static_assert(offsetof(set_nv_t, area) == 12 && offsetof(set_nv_t, offset) == 16 && offsetof(set_nv_t, length) == 20 &&
                  offsetof(set_nv_t, guard) == 27 && offsetof(set_nv_t, data) == kSetNvHead,
              "set nv layout");
static_assert(offsetof(get_nv_t, offset) == 16 && sizeof(get_nv_t) == kGetNvSize, "get nv layout");
// The id of cGetString, and the time and a reserved word of cSyncClock (pt_frame_header.h).
static_assert(kGetStringSize == 16 && kSyncClockSize == 20, "word request sizes");

void header_of(uint8_t* frame, wireframe_header_t header, uint16_t command)
{
    header.command = command;
    encode_header(frame, header);
}

} // namespace

size_t encode_pin_control(uint8_t* frame, wireframe_header_t header, const sPinControl& fields)
{
    header_of(frame, header, cSetPin);
    write_u32(frame + offsetof(pin_control_t, attach), fields.attach);
    write_u32(frame + offsetof(pin_control_t, pin), fields.pin);
    write_u32(frame + offsetof(pin_control_t, extra), fields.extra);
    return sizeof(pin_control_t);
}

std::optional<sPinControl> decode_pin_control(const uint8_t* frame, size_t length)
{
    if (length < sizeof(pin_control_t))
        return std::nullopt;
    return sPinControl{read_u32(frame + offsetof(pin_control_t, attach)),
                       read_u32(frame + offsetof(pin_control_t, pin)),
                       read_u32(frame + offsetof(pin_control_t, extra))};
}

size_t encode_set_sleep_mode(uint8_t* frame, wireframe_header_t header, const sSetSleepMode& fields)
{
    header_of(frame, header, cSetSleepMode);
    memset(frame + kWireHeaderSize, 0, sizeof(set_sleep_mode_t) - kWireHeaderSize);
    write_u32(frame + offsetof(set_sleep_mode_t, mode), fields.mode);
    write_u32(frame + offsetof(set_sleep_mode_t, value), fields.value);
    return sizeof(set_sleep_mode_t);
}

std::optional<sSetSleepMode> decode_set_sleep_mode(const uint8_t* frame, size_t length)
{
    // The mode and the value are all the firmware reads.
    if (length < offsetof(set_sleep_mode_t, zero))
        return std::nullopt;
    return sSetSleepMode{read_u32(frame + offsetof(set_sleep_mode_t, mode)),
                         read_u32(frame + offsetof(set_sleep_mode_t, value))};
}

size_t encode_set_nv(uint8_t* frame, size_t room, wireframe_header_t header, uint32_t offset, const uint8_t* data,
                     uint32_t length)
{
    if (room < kSetNvHead || room - kSetNvHead < length)
        return 0;
    header_of(frame, header, cSetData);
    write_u32(frame + offsetof(set_nv_t, area), kUserDataArea);
    write_u32(frame + offsetof(set_nv_t, offset), offset);
    write_u32(frame + offsetof(set_nv_t, length), length);
    memset(frame + offsetof(set_nv_t, zero), 0, sizeof(set_nv_t::zero));
    frame[offsetof(set_nv_t, guard)] = kNvWriteGuard;
    if (length)
        memcpy(frame + kSetNvHead, data, length);
    return kSetNvHead + length;
}

std::optional<sSetNv> decode_set_nv(const uint8_t* frame, size_t length)
{
    if (length < kSetNvHead)
        return std::nullopt;
    return sSetNv{read_u32(frame + offsetof(set_nv_t, area)),
                  read_u32(frame + offsetof(set_nv_t, offset)),
                  read_u32(frame + offsetof(set_nv_t, length)),
                  frame[offsetof(set_nv_t, guard)],
                  {frame + kSetNvHead, length - kSetNvHead}};
}

size_t encode_get_nv(uint8_t* frame, wireframe_header_t header, uint32_t offset, uint32_t length)
{
    header_of(frame, header, cGetData);
    write_u32(frame + offsetof(get_nv_t, area), kUserDataArea);
    write_u32(frame + offsetof(get_nv_t, offset), offset);
    write_u32(frame + offsetof(get_nv_t, length), length);
    return sizeof(get_nv_t);
}

std::optional<sGetNv> decode_get_nv(const uint8_t* frame, size_t length)
{
    if (length < sizeof(get_nv_t))
        return std::nullopt;
    return sGetNv{read_u32(frame + offsetof(get_nv_t, area)), read_u32(frame + offsetof(get_nv_t, offset)),
                  read_u32(frame + offsetof(get_nv_t, length))};
}

size_t encode_get_string(uint8_t* frame, wireframe_header_t header, uint32_t id)
{
    return encode_word_request(frame, header, cGetString, id);
}

std::optional<uint32_t> decode_get_string(const uint8_t* frame, size_t length)
{
    return decode_first_word(frame, length);
}

size_t encode_sync_clock(uint8_t* frame, wireframe_header_t header, uint32_t time)
{
    return encode_word_request(frame, header, cSyncClock, time, 0);
}

// The LIN board reads the time alone.
std::optional<uint32_t> decode_sync_clock(const uint8_t* frame, size_t length)
{
    return decode_first_word(frame, length);
}
