#include "pt_export.h"

#include <mutex>

#include "j2534.h"
#include "pt_chan.h"
#include "pt_device.h"

namespace export_detail {

void write_failure_line(long code) noexcept
{
    if (!quarnDLL.debugEnabled)
        return;
    char text[cDLL::kLastErrSize];
    {
        std::lock_guard<std::recursive_mutex> guard(quarnDLL.registryLock);
        std::copy(std::begin(quarnDLL.lastErrString), std::end(quarnDLL.lastErrString), text);
    }
    std::ostream& log = log_stream();
    log << "   Returning " << code << " '" << text << "'\n";
    log.flush();
}

long current_error_code() noexcept
{
    try {
        throw;
    } catch (const quarnErrorBase& error) {
        return quarnDLL.SetPTErr(error);
    } catch (const std::exception& error) {
        return quarnDLL.SetPTErr(error);
    } catch (...) {
        return quarnDLL.SetPTErrUnknown();
    }
}

} // namespace export_detail

namespace {
constexpr char kNotConnected[] = "Device not connected or connection broken";
}

cPassThruDevice* device_check_known(uint32_t DeviceID)
{
    cPassThruDevice* device = quarnDLL.find_device(DeviceID);
    if (!device)
        j2534_fail(ERR_INVALID_DEVICE_ID, boost::format("DeviceID %ld is invalid") % DeviceID);
    return device;
}

cPassThruDevice* device_check(uint32_t DeviceID)
{
    cPassThruDevice* device = device_check_known(DeviceID);
    if (device->state.deviceState != DEVICE_CONNECTED)
        j2534_fail(ERR_DEVICE_NOT_CONNECTED, kNotConnected, device);
    return device;
}

cPassThruChannel* channel_check(uint32_t ChannelID, channel_check_steps last)
{
    cPassThruChannel* channel = quarnDLL.find_channel(ChannelID);
    if (!channel)
        j2534_fail(ERR_INVALID_CHANNEL_ID, boost::format("ChannelID %ld is invalid") % ChannelID);
    if (last >= channel_check_steps::connected && channel->owner->state.deviceState != DEVICE_CONNECTED)
        j2534_fail(ERR_DEVICE_NOT_CONNECTED, kNotConnected, channel->owner);
    if (last >= channel_check_steps::pins && channel->pins.pinMajor == 0 && channel->pins.pinMinor == 0)
        j2534_fail(ERR_PIN_INVALID, "Need to set J1962_PINS first", channel->owner);
    if (last >= channel_check_steps::awake && channel->awake != 1)
        j2534_fail(ERR_FAILED, "Channel is still asleep, setup then call PassThruActivate", channel->owner);
    return channel;
}

void require_pointer(const void* pointer, const char* name)
{
    if (!pointer)
        j2534_fail(ERR_NULL_PARAMETER, boost::format("Parameter %s cannot be NULL") % name);
}

void require_null(const void* pointer, const char* name)
{
    if (pointer)
        j2534_fail(ERR_FAILED, boost::format("Parameter %s must be NULL") % name);
}
