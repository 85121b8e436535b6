// What the registry, the call in progress and the error path need of the devices and channels
// they hold: their handle, whether a removal has begun, and what a lost connection or a removal
// does to them. The device and the channels implement it, so the registry calls no member of a
// class above it (pt_dll.h only forward-declares them, for its typed references).
#pragma once

#include <cstdint>

class cRegisteredDevice {
public:
    virtual ~cRegisteredDevice() = default;

    virtual uint32_t registered_id() const = 0;
    virtual bool being_removed() const = 0;
    // Marks the connection broken, after logging the device's state while debugging. Waits for
    // no thread.
    virtual void connection_lost() = 0;
};

class cRegisteredChannel {
public:
    virtual ~cRegisteredChannel() = default;

    virtual uint32_t registered_id() const = 0;
    virtual bool being_removed() const = 0;
    virtual cRegisteredDevice& registered_owner() const = 0;
    // Marks it going and takes it out of its device's address map, so no reader reaches it once
    // this returns, then wakes every reader of its receive queue.
    virtual void detach() = 0;
};
