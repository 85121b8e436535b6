// The requests to one resource: opening, waking and releasing a channel (closing is a bare
// request), parameter values (the device's cSetValue and cGetValue have the same layout), removing
// and clearing table entries, the channel ioctls and sleeping with or without a wake-up trigger.
// Encoders set the command; the caller gives the header's addresses and transaction identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "j2534.h"
#include "pt_frame_header.h"

constexpr size_t kOpenChannelSize = 20;
constexpr size_t kWakeOpenChannelSize = 16;
constexpr size_t kSetValueSize = 20;
constexpr size_t kGetValueSize = 16;
constexpr size_t kTableRemoveSize = 20;
constexpr size_t kTableClearSize = 16;
constexpr size_t kIoctlSize = 16;
constexpr size_t kQueryRepeatSize = 24;
// A sleep trigger's pattern and mask: the first bytes of each, as many as the mask has, at most this.
constexpr uint32_t kSleepTriggerBytes = 12;

struct sOpenChannel {
    uint32_t ConnectFlags;
    uint32_t baud;
};
size_t encode_open_channel(uint8_t* frame, wireframe_header_t header, const sOpenChannel& fields);
std::optional<sOpenChannel> decode_open_channel(const uint8_t* frame, size_t length);

// cWakeOpenChannel: the ConnectFlags alone.
size_t encode_wake_open_channel(uint8_t* frame, wireframe_header_t header, uint32_t ConnectFlags);
std::optional<uint32_t> decode_wake_open_channel(const uint8_t* frame, size_t length);

struct sSetValue {
    uint32_t param; // e_quarn_param
    uint32_t value;
};
size_t encode_set_value(uint8_t* frame, wireframe_header_t header, const sSetValue& fields);
std::optional<sSetValue> decode_set_value(const uint8_t* frame, size_t length);
// cGetValue: the parameter; the reply carries the value (decode_value_reply).
size_t encode_get_value(uint8_t* frame, wireframe_header_t header, uint32_t param);
std::optional<uint32_t> decode_get_value(const uint8_t* frame, size_t length);

struct sTableRemove {
    uint32_t table; // e_firmware_table
    uint32_t handle;
};
size_t encode_table_remove(uint8_t* frame, wireframe_header_t header, const sTableRemove& fields);
std::optional<sTableRemove> decode_table_remove(const uint8_t* frame, size_t length);
size_t encode_table_clear(uint8_t* frame, wireframe_header_t header, uint32_t table);
std::optional<uint32_t> decode_table_clear(const uint8_t* frame, size_t length);

// cIoctl with a sub-code alone (ioctlClearTx, ioctlClearRx, ioctlCanBusOn).
size_t encode_ioctl(uint8_t* frame, wireframe_header_t header, uint32_t subcode);
// The sub-code of any cIoctl.
std::optional<uint32_t> decode_ioctl(const uint8_t* frame, size_t length);
// cIoctl ioctlQueryRepeat of the repeat message with this firmware handle; bytes 16 to 19 are
// written 0. The reply carries the running flag (decode_repeat_running_reply).
size_t encode_query_repeat(uint8_t* frame, wireframe_header_t header, uint32_t handle);
// The handle of an ioctlQueryRepeat.
std::optional<uint32_t> decode_query_repeat(const uint8_t* frame, size_t length);

// cSleepChannel: the mode, then a wake-up trigger; all zero without one.
struct sSleepChannel {
    uint32_t mode;
    uint32_t reserved[3]; // the encoders write them 0
    uint32_t maskTxFlags;
    uint32_t maskDataSize;
    uint8_t pattern[kSleepTriggerBytes];
    uint8_t mask[kSleepTriggerBytes];
};
constexpr size_t kSleepChannelSize = 60;
size_t encode_sleep_channel(uint8_t* frame, wireframe_header_t header, uint32_t mode);
// With the trigger of `mask` and `pattern`: min(mask DataSize, 12) bytes of each; the rest 0.
size_t encode_sleep_channel(uint8_t* frame, wireframe_header_t header, uint32_t mode, const PASSTHRU_MSG& mask,
                            const PASSTHRU_MSG& pattern);
// A frame of 16 bytes up to the full 60 gives its mode; its trigger fields are 0 where the frame
// ends before them.
std::optional<sSleepChannel> decode_sleep_channel(const uint8_t* frame, size_t length);
