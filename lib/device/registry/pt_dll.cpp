#include "pt_dll.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "j2534.h"
#include "pt_chan.h"
#include "pt_device.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_logfile.h"
#include "pt_strings.h"

// One translation unit, this order: the registry opens the log stream while it is constructed.
cLogFile LogFile;
cDLL quarnDLL;

cDLL::cDLL() : logStream(&LogFile), debugEnabled(false), nextHandle(0), lastErrString{}
{
    SetPTLastErrString("No Error");
    debugEnabled = registry_says_to_debug();
    if (!debugEnabled)
        return;
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char name[96];
    snprintf(name, sizeof name, "%s/%s_%04d-%02d-%02d_%02d-%02d-%02d.txt", "/tmp/", "ZRDebug",
             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    LogFile.open(name);
}

// Devices and channels still registered are neither closed nor destroyed.
cDLL::~cDLL() = default;

cPassThruDevice* cDLL::find_device(uint32_t DeviceID)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    auto it = deviceMap.find(DeviceID);
    return it == deviceMap.end() ? nullptr : it->second;
}

cPassThruChannel* cDLL::find_channel(uint32_t ChannelID)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    auto it = channelMap.find(ChannelID);
    return it == channelMap.end() ? nullptr : it->second;
}

void cDLL::remove_device(uint32_t DeviceID)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    auto device = deviceMap.find(DeviceID);
    if (device == deviceMap.end())
        return;
    for (auto it = channelMap.begin(); it != channelMap.end();) {
        cPassThruChannel* channel = it->second;
        if (channel->owner->deviceId != DeviceID) {
            ++it;
            continue;
        }
        it = channelMap.erase(it);
        delete channel;
    }
    cPassThruDevice* removed = device->second;
    deviceMap.erase(device);
    delete removed;
}

void cDLL::remove_channel(uint32_t ChannelID)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    auto it = channelMap.find(ChannelID);
    if (it == channelMap.end())
        return;
    cPassThruChannel* channel = it->second;
    channel->removeYourselfFromDeviceByAddressList();
    channelMap.erase(it);
    delete channel;
}

std::map<uint32_t, cPassThruChannel*> cDLL::channels_of_device(uint32_t DeviceID)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    std::map<uint32_t, cPassThruChannel*> channels;
    for (const auto& entry : channelMap)
        if (entry.second->owner->deviceId == DeviceID)
            channels.emplace_hint(channels.end(), entry.first, entry.second);
    return channels;
}

bool cDLL::registry_says_to_debug() { return getenv("ZRDLLDEBUG") != nullptr; }

void cDLL::SetPTLastErrString(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    strncpy_s(lastErrString, sizeof lastErrString, text, sizeof lastErrString);
}

long cDLL::SetPTErr(const quarnErrorBase& error)
{
    SetPTLastErrString(error.text);
    // Outside the registry lock: marking broken waits for the device's reader threads.
    if (error.broken && error.device) {
        // The device's state at the loss. Written here rather than where the error is built: that
        // may be inside a queue whose lock the dump takes.
        if (debugEnabled)
            log_stream() << *error.device;
        error.device->state.setDeviceStateConnectionBroken();
    }
    return error.code;
}

long cDLL::SetPTErr(const std::exception& error) { return SetPTSystemErr(error.what()); }

long cDLL::SetPTErrUnknown() { return SetPTSystemErr("unknown exception"); }

long cDLL::SetPTSystemErr(const char* what)
{
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    snprintf(lastErrString, sizeof lastErrString, "System error '%s'", what);
    return ERR_FAILED;
}
