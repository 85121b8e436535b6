// The exported call in progress on this thread: it holds the device or channel it found, so that
// a removal on another thread cannot destroy it underneath, and it learns from them when such a
// removal has begun, so that its waits stop and it fails as the same call would after the removal.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "pt_dll.h"
#include "pt_registered.h"

class cCallScope {
public:
    // The scope of the call on this thread; one at a time.
    cCallScope();
    ~cCallScope();
    cCallScope(const cCallScope&) = delete;
    cCallScope& operator=(const cCallScope&) = delete;

    // The call on this thread keeps the object until it returns. Outside a call they do nothing.
    // A device or a channel, reached through its cRegistered side.
    template <typename Held>
    static void hold(std::shared_ptr<Held> held)
    {
        if constexpr (std::is_base_of_v<cRegisteredChannel, Held>) {
            cRegisteredChannel* registered = held.get();
            hold_channel(std::move(held), registered);
        } else {
            cRegisteredDevice* registered = held.get();
            hold_device(std::move(held), registered);
        }
    }
    // The call on this thread is the one that removes what it holds: its own waits go on, and its
    // failures stay its own.
    static void removes();
    // A wait of the call on this thread has to stop: what the call works on is being removed.
    static bool abandoned();
    // Throws the error the call would get after the removal of what it holds, if that began:
    // "ChannelID %ld is invalid" (2) for a channel, "DeviceID %ld is invalid" (0x1A) for a device.
    static void fail_if_removed();

private:
    static void hold_device(cDLL::device_ref device, cRegisteredDevice* registered);
    static void hold_channel(cDLL::channel_ref channel, cRegisteredChannel* registered);

    cDLL::device_ref device;
    cRegisteredDevice* registeredDevice = nullptr;
    cDLL::channel_ref channel;
    cRegisteredChannel* registeredChannel = nullptr;
    bool remover = false;
};

[[noreturn]] void fail_invalid_device(uint32_t DeviceID);
[[noreturn]] void fail_invalid_channel(uint32_t ChannelID);
