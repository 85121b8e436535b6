// The connection state of one device: connected, not yet, or broken, under its DeviceStateLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>

#include "pt_threadsafety.h"

class cPassThruDevice;

enum : uint32_t {
    DEVICE_NOT_CONNECTED = 0,
    DEVICE_CONNECTED = 1,
    DEVICE_CONNECTION_BROKEN = 2,
};

class cPassThruState : public DeviceStateLock {
public:
    explicit cPassThruState(cPassThruDevice* owner_) : owner(owner_), deviceState(DEVICE_NOT_CONNECTED) {}
    ~cPassThruState() override = default;

    void setDeviceStateConnected();
    // Stops the device's links and shuts its response queue and every channel's receive queue, so
    // that all waiters wake and fail. It waits for no thread (a reader may run it, and the readers
    // are joined when the device is closed). Defined in pt_device.cpp, which sees the device's
    // links and queues.
    void setDeviceStateConnectionBroken();

    cPassThruDevice* owner;
    // Written under the state lock, read by the exported functions without it.
    std::atomic<uint32_t> deviceState;
};

std::ostream& operator<<(std::ostream& os, const cPassThruState& state);
