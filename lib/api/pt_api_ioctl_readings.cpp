// The device's readings: the battery voltage and the cable identifier from the platform's system
// files, the time, programming-voltage and vehicle values from the firmware.
#include <cstdint>
#include <sstream>

#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_codes.h"
#include "pt_device.h"
#include "pt_error.h"
#include "pt_export.h"
#include "pt_paths.h"
#include "pt_platform.h"

namespace {

// Both files hold a short decimal number and a line end.
constexpr size_t kSystemFileBytes = 20;

// The leading decimal digits of the file, 0 when it begins with none; a number too large for
// 32 bits stays at the largest value.
uint32_t read_number_file(const char* path, cPassThruDevice* device, const char* failure)
{
    char text[kSystemFileBytes + 1];
    if (!pt_platform::read_system_file(path, text, sizeof text))
        j2534_fail(ERR_FAILED, failure, device);
    uint64_t value = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

void store(const sIoctlCall& call, uint32_t value) { *static_cast<uint32_t*>(call.pOutput) = value; }

struct sDeviceValue {
    uint32_t IoctlID;
    e_quarn_param param;
    const char* logFormat; // of the value; null: the time line
};

const sDeviceValue kDeviceValues[] = {
    {ZR_READ_TIMESTAMP, paramTimestamp, nullptr},
    {ZR_READ_VPP_RAW, paramVppRaw, "   VPP Raw = %08x"},
    {ZR_READ_VVEHICLE, paramVVehicle, "   VVehicle = %08x"},
    {ZR_READ_BROWNOUT, paramBrownout, "   Brownout %08x"},
};

} // namespace

void ioctl_read_vbatt(const sIoctlCall& call)
{
    const uint32_t millivolts = read_number_file(kBatteryFile, call.device, "Opening hwmon failed.");
    store(call, millivolts);
    log_line("   Voltage %f V", millivolts / 1000.0);
}

void ioctl_read_cable_id(const sIoctlCall& call)
{
    const uint32_t id = read_number_file(kCableIdFile, call.device, "Opening MCP23017_CABLE_ID failed.");
    store(call, id);
    log_line("   Cable ID = %08x", id);
}

void ioctl_read_device_value(const sIoctlCall& call)
{
    for (const sDeviceValue& reading : kDeviceValues) {
        if (reading.IoctlID != call.IoctlID)
            continue;
        uint32_t value = 0;
        call.device->quarn_get_param(reading.param, value);
        store(call, value);
        if (reading.logFormat) {
            log_line(reading.logFormat, value);
        } else if (quarnDLL.debugEnabled) {
            std::ostringstream seconds;
            seconds << value / 1000000.0;
            log_line("   Timestamp: %s s.", seconds.str());
        }
        return;
    }
}

void ioctl_read_prog_voltage(const sIoctlCall& call)
{
    j2534_fail(ERR_NOT_SUPPORTED, "This hardware does not support programming voltage", call.device);
}
