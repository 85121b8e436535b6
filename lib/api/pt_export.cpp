/*
 * Resolves the callers' ids into devices and channels, and turns whatever exception ends a call
 * into a status code and a log line. A lookup goes through quarnDLL, refuses an object whose
 * removal has begun, and gives the reference to cCallScope before returning a raw pointer. The
 * checks report failure by throwing, so they belong inside an export_frame body. There the error
 * code is made first, which stores the last-error text, and the failure line then reads that text
 * back.
 */
#include "pt_export.h"

#include "j2534.h"
#include "pt_call_scope.h"
#include "pt_chan.h"
#include "pt_device.h"

namespace export_detail {

void write_failure_line(long code) noexcept
{
    if (!quarnDLL.debugEnabled)
        return;
    char text[cDLL::kLastErrSize];
    quarnDLL.copy_last_error(text, sizeof text);
    std::ostream& log = log_stream();
    log << "   Returning " << code << " '" << text << "'\n";
    log.flush();
}

// Call this only from within a catch block: the bare throw below needs an exception in flight, and
// without one the program terminates.
long current_error_code() noexcept
{
    try {
        // A call whose device or channel was removed meanwhile fails as it would after the
        // removal, whatever stopped it; a lost response then marks nothing broken.
        try {
            throw;
        } catch (...) {
            cCallScope::fail_if_removed();
            // Reached only when fail_if_removed did not throw. The original exception then goes on
            // to the outer handlers, otherwise the removal error takes its place.
            throw;
        }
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
    cDLL::device_ref device = quarnDLL.find_device(DeviceID);
    // One whose removal has begun is as good as gone.
    if (!device || device->removing)
        fail_invalid_device(DeviceID);
    // The local reference ends with this function, so without the hold another thread's close
    // could destroy the device behind the returned pointer.
    cCallScope::hold(device);
    return device.get();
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
    cDLL::channel_ref found = quarnDLL.find_channel(ChannelID);
    if (!found || found->removing || found->owner->removing)
        fail_invalid_channel(ChannelID);
    cCallScope::hold(found);
    cPassThruChannel* channel = found.get();
    // Comparing with >= makes the steps cumulative: pins (3) runs this test and the next one but
    // skips the awake test.
    if (last >= channel_check_steps::connected && channel->owner->state.deviceState != DEVICE_CONNECTED)
        j2534_fail(ERR_DEVICE_NOT_CONNECTED, kNotConnected, channel->owner);
    // Pins count as unset only when both numbers are 0, so a channel with a single pin passes.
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
