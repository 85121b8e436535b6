// The exported call in progress on this thread: it holds the device or channel it found, so that
// a removal on another thread cannot destroy it underneath, and it learns from them when such a
// removal has begun, so that its waits stop and it fails as the same call would after the removal.
#pragma once

#include <cstdint>

#include "pt_dll.h"

class cCallScope {
public:
    // The scope of the call on this thread; one at a time.
    cCallScope();
    ~cCallScope();
    cCallScope(const cCallScope&) = delete;
    cCallScope& operator=(const cCallScope&) = delete;

    // The call on this thread keeps the object until it returns. Outside a call they do nothing.
    static void hold(cDLL::device_ref device);
    static void hold(cDLL::channel_ref channel);
    // The call on this thread is the one that removes what it holds: its own waits go on, and its
    // failures stay its own.
    static void removes();
    // A wait of the call on this thread has to stop: what the call works on is being removed.
    static bool abandoned();
    // Throws the error the call would get after the removal of what it holds, if that began:
    // "ChannelID %ld is invalid" (2) for a channel, "DeviceID %ld is invalid" (0x1A) for a device.
    static void fail_if_removed();

private:
    cDLL::device_ref device;
    cDLL::channel_ref channel;
    bool remover = false;
};

[[noreturn]] void fail_invalid_device(uint32_t DeviceID);
[[noreturn]] void fail_invalid_channel(uint32_t ChannelID);
