// The process-wide registry: open devices and channels by handle, the one handle counter, the
// last-error text, the debug switch and the debug log stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "pt_registered.h"
#include "pt_threadsafety.h"

#include "pt_visibility.h"

class cPassThruDevice;
class cPassThruChannel;
class quarnErrorBase;

class cDLL {
public:
    static constexpr size_t kLastErrSize = 128;

    using device_ref = std::shared_ptr<cPassThruDevice>;
    // Keeps the channel's device alive as well.
    using channel_ref = std::shared_ptr<cPassThruChannel>;

    cDLL();
    ~cDLL();
    cDLL(const cDLL&) = delete;
    cDLL& operator=(const cDLL&) = delete;

    std::ostream* logStream;
    bool debugEnabled;

    // Null when not registered. The object stays alive while the reference is held, also after
    // its removal from the registry.
    device_ref find_device(uint32_t DeviceID) const TS_EXCLUDES(registryLock);
    channel_ref find_channel(uint32_t ChannelID) const TS_EXCLUDES(registryLock);
    // Registers a device, or a channel of a registered device; false (nothing registered) when
    // the handle is taken or the channel's device is no longer registered. Templates, so that the
    // registry reaches the object through its cRegistered side without knowing its class.
    template <typename Device>
    bool add_device(uint32_t DeviceID, std::shared_ptr<Device> device) TS_EXCLUDES(registryLock)
    {
        cRegisteredDevice& registered = *device;
        return enter_device(DeviceID, sDeviceHold{std::move(device), &registered});
    }
    template <typename Channel>
    bool add_channel(uint32_t ChannelID, std::shared_ptr<Channel> channel) TS_EXCLUDES(registryLock)
    {
        cRegisteredChannel& registered = *channel;
        return enter_channel(ChannelID, std::move(channel), registered);
    }
    // Takes the device and its channels out of the registry and out of the device's address map;
    // null when it was not registered, so of two removals only one gets it. No firmware request;
    // the objects are destroyed when the last call holding them has left.
    device_ref remove_device(uint32_t DeviceID) TS_EXCLUDES(registryLock);
    // The channel out of its device's address map and the registry; null when it was not
    // registered. No firmware request.
    channel_ref remove_channel(uint32_t ChannelID) TS_EXCLUDES(registryLock);
    // A snapshot of one device's channels, by ChannelID.
    std::map<uint32_t, channel_ref> channels_of_device(uint32_t DeviceID) const TS_EXCLUDES(registryLock);
    // The DeviceIDs registered now.
    std::map<uint32_t, device_ref> devices() const TS_EXCLUDES(registryLock);
    bool any_device() const TS_EXCLUDES(registryLock);

    static bool registry_says_to_debug();
    void SetPTLastErrString(const char* text) TS_EXCLUDES(registryLock);
    // The last-error text, cut to the buffer and always terminated.
    void copy_last_error(char* to, size_t size) const TS_EXCLUDES(registryLock);
    std::string last_error() const TS_EXCLUDES(registryLock);
    // A lost connection is also dumped to the log (debugging) and marks its device broken.
    long SetPTErr(const quarnErrorBase& error) TS_EXCLUDES(registryLock);
    long SetPTErr(const std::exception& error) TS_EXCLUDES(registryLock);
    // For a thrown object outside the standard exceptions.
    long SetPTErrUnknown() TS_EXCLUDES(registryLock);

    // The handle rule: skip 0 and every key already in the map the handle goes into. The caller
    // holds whatever guards `target`.
    template <typename Map>
    uint32_t allocate_handle(const Map& target) TS_EXCLUDES(registryLock)
    {
        held_lock<Lock> guard(registryLock);
        return next_handle(target);
    }
    uint32_t allocate_device_id() TS_EXCLUDES(registryLock);
    uint32_t allocate_channel_id() TS_EXCLUDES(registryLock);
    // Where the counter goes on from. Inline, so that a program with only the exported objects
    // can read it.
    uint32_t handle_counter() const TS_EXCLUDES(registryLock)
    {
        held_lock<Lock> guard(registryLock);
        return nextHandle;
    }
    void set_next_handle(uint32_t next) TS_EXCLUDES(registryLock);

private:
    struct sDeviceHold {
        device_ref device;
        cRegisteredDevice* registered;
    };
    struct sChannelHold;

    bool enter_device(uint32_t DeviceID, sDeviceHold hold) TS_EXCLUDES(registryLock);
    bool enter_channel(uint32_t ChannelID, std::shared_ptr<cPassThruChannel> channel, cRegisteredChannel& registered)
        TS_EXCLUDES(registryLock);

    template <typename Map>
    uint32_t next_handle(const Map& target) TS_REQUIRES(registryLock)
    {
        uint32_t candidate = nextHandle;
        while (candidate == 0 || target.count(candidate) != 0)
            ++candidate;
        nextHandle = candidate + 1;
        return candidate;
    }
    long SetPTSystemErr(const char* what) TS_EXCLUDES(registryLock);
    static channel_ref reference(const std::shared_ptr<const sChannelHold>& hold);

    // Callers use the API from several threads at once; the lowest lock but the log's.
    mutable Lock registryLock;
    std::map<uint32_t, sDeviceHold> deviceMap TS_GUARDED_BY(registryLock);
    std::map<uint32_t, std::shared_ptr<const sChannelHold>> channelMap TS_GUARDED_BY(registryLock);
    uint32_t nextHandle TS_GUARDED_BY(registryLock);
    // A fixed buffer: setting the last error never allocates, so it cannot fail in a handler.
    char lastErrString[kLastErrSize] TS_GUARDED_BY(registryLock);
};

extern TROVEX_EXPORT cDLL quarnDLL;
