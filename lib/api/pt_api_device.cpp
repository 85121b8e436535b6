// PassThruOpen, PassThruReopen and PassThruClose: the interface device itself.
#include <cstring>
#include <memory>

#include "j2534.h"
#include "pt_call_scope.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_export.h"
#include "pt_paths.h"
#include "pt_platform.h"
#include "pt_version.h"

namespace {

// The statistics file is a few lines per channel; what lies beyond this is not read.
constexpr size_t kStatisticsSize = 16384;
constexpr uint32_t kParam56 = 56;
constexpr uint32_t kParam56Value = 2000;

// The device an open call is building, until it is registered for good.
struct sOpening {
    uint32_t deviceId = 0;
    bool issued = false;
    cDLL::device_ref device;

    // The undo of a failed open: out of the registry, links stopped, device destroyed (when no
    // other call still holds it). The DeviceID stays used up.
    void undo() noexcept
    {
        if (issued)
            quarnDLL.remove_device(deviceId);
        if (device)
            device->fifo.shutdown();
        issued = false;
        device.reset();
    }
};

void log_name(const char* pName)
{
    if (pName)
        log_line("   pName: %s", pName);
    else
        log_line("   pName: <NULL>");
    log_line("   Library Version: %s", kDllVersion);
}

// Steps shared by both opens: a new DeviceID, the device for the main link, registered, its main
// link with its reader, the firmware's open or wake-open command, and the board configuration.
cPassThruDevice& bring_up(sOpening& opening, void (cPassThruDevice::*openCommand)())
{
    opening.deviceId = quarnDLL.allocate_device_id();
    opening.issued = true;
    opening.device =
        std::make_shared<cPassThruDevice>(opening.deviceId, cPassThruDevice::DEVICE_MODE_DEFAULT, kMainLinkPath);
    // The counter never issues a registered DeviceID again.
    quarnDLL.add_device(opening.deviceId, opening.device);
    cCallScope::hold(opening.device);
    cPassThruDevice& device = *opening.device;
    device.fifo.startup(kMainLinkPath);
    (device.*openCommand)();
    device.state.setDeviceStateConnected();
    device.quarn_get_configuration();
    return device;
}

// "CanChannelStatus", any one character, " = 0x00000002", anywhere in a line.
bool line_has_channel_in_status_2(const char* line, size_t length)
{
    static constexpr char kHead[] = "CanChannelStatus";
    static constexpr char kTail[] = " = 0x00000002";
    constexpr size_t head = sizeof kHead - 1;
    constexpr size_t tail = sizeof kTail - 1;
    for (size_t i = 0; i + head + 1 + tail <= length; ++i) {
        if (memcmp(line + i, kHead, head) == 0 && memcmp(line + i + head + 1, kTail, tail) == 0)
            return true;
    }
    return false;
}

// The firmware still runs a CAN channel in status 2.
bool reopen_possible()
{
    std::unique_ptr<char[]> text(new char[kStatisticsSize]);
    if (!pt_platform::read_system_file(kStatisticsFile, text.get(), kStatisticsSize))
        return false;
    const char* line = text.get();
    for (;;) {
        const char* end = strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
        if (line_has_channel_in_status_2(line, length))
            return true;
        if (!end)
            return false;
        line = end + 1;
    }
}

} // namespace

extern "C" int32_t PassThruOpen(const char* pName, uint32_t* pDeviceID)
{
    sOpening opening;
    return export_frame(
        entry_line("++ PTOpen(%p, %p)", pName, pDeviceID),
        [&] {
            log_name(pName);
            require_pointer(pDeviceID, "pDeviceID");
            cPassThruDevice& device = bring_up(opening, &cPassThruDevice::quarn_open);
            if (device.adcBoardPresent)
                device.fifo.startup_analog(kAnalogLinkPath);
            if (device.linBoardPresent || device.linEBoardPresent) {
                device.fifo.startup_usb(device.linBoardPresent ? kLinLinkPath : kLinELinkPath);
                device.quarn_start_firmware();
                device.quarn_open_usb();
                device.quarn_sync_clock();
            }
            device.quarn_set_param(static_cast<e_quarn_param>(kParam56), kParam56Value);
            *pDeviceID = opening.deviceId;
            log_line("   returning DeviceID %d", opening.deviceId);
        },
        [&] { opening.undo(); });
}

extern "C" int32_t PassThruReopen(const char* pName, uint32_t* pDeviceID)
{
    sOpening opening;
    return export_frame(
        entry_line("++ PTReopen(%p, %p)", pName, pDeviceID),
        [&] {
            log_name(pName);
            require_pointer(pDeviceID, "pDeviceID");
            if (!reopen_possible()) {
                log_line("No channels available for PassThruReopen");
                j2534_fail(ERR_FAILED, "No channels available for PassThruReopen");
            }
            bring_up(opening, &cPassThruDevice::quarn_reopen);
            *pDeviceID = opening.deviceId;
            log_line("   returning DeviceID %d", opening.deviceId);
        },
        [&] { opening.undo(); });
}

extern "C" int32_t PassThruClose(uint32_t DeviceID)
{
    return export_frame(entry_line("-- PTClose(%lu)", DeviceID), [&] {
        // Out of the registry first, with its channels: of two closes only one finds it, and no
        // new call reaches it. Its calls still inside it are woken; it is destroyed when the last
        // of them has left.
        const cDLL::device_ref device = quarnDLL.remove_device(DeviceID);
        if (!device)
            fail_invalid_device(DeviceID);
        cCallScope::hold(device);
        cCallScope::removes();
        device->removing = true;
        device->interrupt_exchange();
        if (device->state.deviceState == DEVICE_CONNECTED) {
            try {
                device->quarn_close();
            } catch (const quarnErrorBase& error) {
                log_line("   Error during close '%s'", error.text);
            } catch (const std::exception& error) {
                log_line("   Error during close '%s'", error.what());
            }
        }
        device->fifo.shutdown();
    });
}
