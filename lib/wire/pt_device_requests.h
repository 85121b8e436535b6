// The device-level requests with a payload: pin control, sleep mode, the user area's writes and
// reads, string reads and the LIN board's clock. Parameter values share the channels' codec
// (pt_resource_requests.h); the payload-less ones are bare requests (pt_frame_header.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_frame_header.h"

// The data area of cSetData and cGetData: the non-volatile user area.
constexpr uint32_t kUserDataArea = 1;

constexpr size_t kPinControlSize = 24;
constexpr size_t kSetSleepModeSize = 60;
constexpr size_t kSetNvHead = 28; // then the data
constexpr size_t kGetNvSize = 24;
constexpr size_t kGetStringSize = 16;
constexpr size_t kSyncClockSize = 20;

struct sPinControl {
    uint32_t attach; // 1 attach, 0 detach
    uint32_t pin;
    uint32_t extra;
};
size_t encode_pin_control(uint8_t* frame, wireframe_header_t header, const sPinControl& fields);
std::optional<sPinControl> decode_pin_control(const uint8_t* frame, size_t length);

struct sSetSleepMode {
    uint32_t mode;
    uint32_t value;
};
size_t encode_set_sleep_mode(uint8_t* frame, wireframe_header_t header, const sSetSleepMode& fields);
std::optional<sSetSleepMode> decode_set_sleep_mode(const uint8_t* frame, size_t length);

// cSetData: the area, offset and length, the write guard in the last byte of the head, the data.
struct sSetNv {
    uint32_t area;
    uint32_t offset;
    uint32_t length;
    uint8_t guard;
    sByteView data; // everything after the head
};
// Writes area kUserDataArea, the guard kNvWriteGuard and `length` bytes of `data`; 0 when `room`
// cannot hold kSetNvHead + length bytes.
size_t encode_set_nv(uint8_t* frame, size_t room, wireframe_header_t header, uint32_t offset, const uint8_t* data,
                     uint32_t length);
std::optional<sSetNv> decode_set_nv(const uint8_t* frame, size_t length);

struct sGetNv {
    uint32_t area;
    uint32_t offset;
    uint32_t length;
};
// Asks for `length` bytes at `offset` of area kUserDataArea.
size_t encode_get_nv(uint8_t* frame, wireframe_header_t header, uint32_t offset, uint32_t length);
std::optional<sGetNv> decode_get_nv(const uint8_t* frame, size_t length);

size_t encode_get_string(uint8_t* frame, wireframe_header_t header, uint32_t id);
std::optional<uint32_t> decode_get_string(const uint8_t* frame, size_t length);

// cSyncClock: the host's time in microseconds; bytes 16 to 19 are reserved and written 0.
size_t encode_sync_clock(uint8_t* frame, wireframe_header_t header, uint32_t time);
std::optional<uint32_t> decode_sync_clock(const uint8_t* frame, size_t length);
