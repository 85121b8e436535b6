// The process-wide registry: open devices and channels by handle, the one handle counter, the
// last-error text, the debug switch and the debug log stream.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

class cPassThruDevice;
class cPassThruChannel;
class quarnErrorBase;

class cDLL {
public:
    cDLL();
    ~cDLL();
    cDLL(const cDLL&) = delete;
    cDLL& operator=(const cDLL&) = delete;

    std::map<uint32_t, cPassThruDevice*> deviceMap;
    std::map<uint32_t, cPassThruChannel*> channelMap;
    std::ostream* logStream;
    bool debugEnabled;
    uint32_t nextHandle;
    std::string lastErrString;

    cPassThruDevice* find_device(uint32_t DeviceID);
    cPassThruChannel* find_channel(uint32_t ChannelID);
    static bool registry_says_to_debug();
    void SetPTLastErrString(const char* text);
    long SetPTErr(const quarnErrorBase& error);
    long SetPTErr(const std::exception& error);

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
};

extern cDLL quarnDLL;
