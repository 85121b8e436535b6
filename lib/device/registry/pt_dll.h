// The process-wide registry: open devices and channels by handle, the one handle counter, the
// last-error text, the debug switch and the debug log stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <ostream>

#include "pt_visibility.h"

class cPassThruDevice;
class cPassThruChannel;
class quarnErrorBase;

class cDLL {
public:
    static constexpr size_t kLastErrSize = 128;

    cDLL();
    ~cDLL();
    cDLL(const cDLL&) = delete;
    cDLL& operator=(const cDLL&) = delete;

    std::map<uint32_t, cPassThruDevice*> deviceMap;
    std::map<uint32_t, cPassThruChannel*> channelMap;
    std::ostream* logStream;
    bool debugEnabled;
    uint32_t nextHandle;
    // A fixed buffer: setting the last error never allocates, so it cannot fail in a handler.
    char lastErrString[kLastErrSize];

    cPassThruDevice* find_device(uint32_t DeviceID);
    cPassThruChannel* find_channel(uint32_t ChannelID);
    // Destroys the device's channels (no firmware request) and the device; its links were stopped.
    void remove_device(uint32_t DeviceID);
    // Takes the channel out of its device's address map and the registry, then destroys it; no
    // firmware request.
    void remove_channel(uint32_t ChannelID);
    // A snapshot of one device's channels, by ChannelID.
    std::map<uint32_t, cPassThruChannel*> channels_of_device(uint32_t DeviceID);
    static bool registry_says_to_debug();
    void SetPTLastErrString(const char* text);
    // A lost connection is also dumped to the log (debugging) and marks its device broken.
    long SetPTErr(const quarnErrorBase& error);
    long SetPTErr(const std::exception& error);
    // For a thrown object outside the standard exceptions.
    long SetPTErrUnknown();

    // The handle rule: skip 0 and every key already in the map the handle goes into.
    template <typename Map>
    uint32_t allocate_handle(const Map& target)
    {
        std::lock_guard<std::recursive_mutex> guard(registryLock);
        uint32_t candidate = nextHandle;
        while (candidate == 0 || target.count(candidate) != 0)
            ++candidate;
        nextHandle = candidate + 1;
        return candidate;
    }

    // Callers may use the API from several threads; the maps, the counter and the text are guarded.
    std::recursive_mutex registryLock;

private:
    long SetPTSystemErr(const char* what);
};

extern TROVEX_EXPORT cDLL quarnDLL;
