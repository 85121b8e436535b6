#include "pt_dll.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <utility>
#include <vector>

#include "j2534.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_logfile.h"
#include "pt_strings.h"

// One translation unit, this order: the registry opens the log stream while it is constructed.
cLogFile LogFile;
cDLL quarnDLL;

// A channel with its device: the device outlives every channel that names it as owner.
struct cDLL::sChannelHold {
    sDeviceHold device;
    std::shared_ptr<cPassThruChannel> channel;
    cRegisteredChannel* registered;
};

cDLL::cDLL() : logStream(&LogFile), debugEnabled(false), nextHandle(0), lastErrString{}
{
    // The standard library fills the character table that every format parse reads on first use
    // of each character; filled here, before any caller's thread, calls on several threads only
    // read it.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (int c = 1; c < 256; ++c)
        ctype.narrow(static_cast<char>(c), '\0');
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

// Devices and channels still registered are neither closed nor destroyed: at unload their
// reader threads may still run. They stay reachable from here, so a leak check at exit does not
// count them.
cDLL::~cDLL()
{
    using kept_t = std::pair<decltype(deviceMap), decltype(channelMap)>;
    held_lock<Lock> guard(registryLock);
    if (deviceMap.empty() && channelMap.empty())
        return;
    static kept_t* const kept = new kept_t;
    kept->first.swap(deviceMap);
    kept->second.swap(channelMap);
}

cDLL::channel_ref cDLL::reference(const std::shared_ptr<const sChannelHold>& hold)
{
    return channel_ref(hold, hold->channel.get());
}

cDLL::device_ref cDLL::find_device(uint32_t DeviceID) const
{
    held_lock<Lock> guard(registryLock);
    auto it = deviceMap.find(DeviceID);
    return it == deviceMap.end() ? nullptr : it->second.device;
}

cDLL::channel_ref cDLL::find_channel(uint32_t ChannelID) const
{
    held_lock<Lock> guard(registryLock);
    auto it = channelMap.find(ChannelID);
    return it == channelMap.end() ? nullptr : reference(it->second);
}

bool cDLL::enter_device(uint32_t DeviceID, sDeviceHold hold)
{
    held_lock<Lock> guard(registryLock);
    return deviceMap.emplace(DeviceID, std::move(hold)).second;
}

bool cDLL::enter_channel(uint32_t ChannelID, std::shared_ptr<cPassThruChannel> channel, cRegisteredChannel& registered)
{
    held_lock<Lock> guard(registryLock);
    cRegisteredDevice& owner = registered.registered_owner();
    auto device = deviceMap.find(owner.registered_id());
    if (device == deviceMap.end() || device->second.registered != &owner || channelMap.count(ChannelID) != 0)
        return false;
    channelMap.emplace(ChannelID,
                       std::make_shared<const sChannelHold>(sChannelHold{device->second, std::move(channel), &registered}));
    return true;
}

cDLL::device_ref cDLL::remove_device(uint32_t DeviceID)
{
    device_ref removed;
    std::vector<std::shared_ptr<const sChannelHold>> channels;
    {
        held_lock<Lock> guard(registryLock);
        auto device = deviceMap.find(DeviceID);
        if (device == deviceMap.end())
            return nullptr;
        removed = std::move(device->second.device);
        deviceMap.erase(device);
        for (auto it = channelMap.begin(); it != channelMap.end();) {
            if (it->second->device.device != removed) {
                ++it;
                continue;
            }
            channels.push_back(std::move(it->second));
            it = channelMap.erase(it);
        }
    }
    // Before the channels can go: a reader that found one in the map is done with it once the
    // map's lock is ours.
    for (const auto& hold : channels)
        hold->registered->detach();
    return removed;
}

cDLL::channel_ref cDLL::remove_channel(uint32_t ChannelID)
{
    std::shared_ptr<const sChannelHold> removed;
    {
        held_lock<Lock> guard(registryLock);
        auto it = channelMap.find(ChannelID);
        if (it == channelMap.end())
            return nullptr;
        removed = std::move(it->second);
        channelMap.erase(it);
    }
    removed->registered->detach();
    return reference(removed);
}

std::map<uint32_t, cDLL::channel_ref> cDLL::channels_of_device(uint32_t DeviceID) const
{
    held_lock<Lock> guard(registryLock);
    std::map<uint32_t, channel_ref> channels;
    for (const auto& entry : channelMap)
        if (entry.second->device.registered->registered_id() == DeviceID)
            channels.emplace_hint(channels.end(), entry.first, reference(entry.second));
    return channels;
}

std::map<uint32_t, cDLL::device_ref> cDLL::devices() const
{
    held_lock<Lock> guard(registryLock);
    std::map<uint32_t, device_ref> devices;
    for (const auto& entry : deviceMap)
        devices.emplace_hint(devices.end(), entry.first, entry.second.device);
    return devices;
}

bool cDLL::any_device() const
{
    held_lock<Lock> guard(registryLock);
    return !deviceMap.empty();
}

uint32_t cDLL::allocate_device_id()
{
    held_lock<Lock> guard(registryLock);
    return next_handle(deviceMap);
}

uint32_t cDLL::allocate_channel_id()
{
    held_lock<Lock> guard(registryLock);
    return next_handle(channelMap);
}

void cDLL::set_next_handle(uint32_t next)
{
    held_lock<Lock> guard(registryLock);
    nextHandle = next;
}

bool cDLL::registry_says_to_debug() { return getenv("ZRDLLDEBUG") != nullptr; }

void cDLL::SetPTLastErrString(const char* text)
{
    held_lock<Lock> guard(registryLock);
    strncpy_s(lastErrString, sizeof lastErrString, text, sizeof lastErrString);
}

void cDLL::copy_last_error(char* to, size_t size) const
{
    held_lock<Lock> guard(registryLock);
    strncpy_s(to, size, lastErrString, size);
}

std::string cDLL::last_error() const
{
    char text[kLastErrSize];
    copy_last_error(text, sizeof text);
    return text;
}

long cDLL::SetPTErr(const quarnErrorBase& error)
{
    SetPTLastErrString(error.text);
    // Marking broken waits for no thread, but it takes the device's state and queue locks, which
    // are above the registry's.
    // The device's state at the loss is logged here rather than where the error is built: that
    // may be inside a queue whose lock the dump takes.
    if (error.broken && error.device)
        error.device->connection_lost();
    return error.code;
}

long cDLL::SetPTErr(const std::exception& error) { return SetPTSystemErr(error.what()); }

long cDLL::SetPTErrUnknown() { return SetPTSystemErr("unknown exception"); }

long cDLL::SetPTSystemErr(const char* what)
{
    held_lock<Lock> guard(registryLock);
    snprintf(lastErrString, sizeof lastErrString, "System error '%s'", what);
    return ERR_FAILED;
}
