// PassThruGetLastError and PassThruReadVersion.
#include <cstring>

#include "j2534.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_export.h"
#include "pt_version.h"

namespace {
// J2534 callers' text buffers.
constexpr size_t kCallerTextSize = 80;
}

// Runs without export_frame, because the frame stores kResetText as the last error before its body
// starts and would wipe out the text asked for here.
extern "C" int32_t PassThruGetLastError(char* pErrorDescription)
{
    log_entry(entry_line("** PTGetLastError(%p)", pErrorDescription));
    if (!pErrorDescription)
        return ERR_NULL_PARAMETER;
    // All kCallerTextSize bytes are written, however short the text, so the caller's buffer must
    // really be that large.
    memset(pErrorDescription, 0, kCallerTextSize);
    quarnDLL.copy_last_error(pErrorDescription, kCallerTextSize);
    return STATUS_NOERROR;
}

extern "C" int32_t PassThruReadVersion(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                       char* pApiVersion)
{
    return export_frame(
        entry_line("** PTReadVersion(%lu, %p, %p, %p)", DeviceID, pFirmwareVersion, pDllVersion, pApiVersion),
        [&] {
            cPassThruDevice* device = device_check(DeviceID);
            // All three pointers are tested before the first copy, so a null one leaves every
            // buffer untouched.
            require_pointer(pFirmwareVersion, "pFirmwareVersion");
            require_pointer(pDllVersion, "pDllVersion");
            require_pointer(pApiVersion, "pApiVersion");
            // sizeof counts the terminating zero, so "04.04" below is copied as 6 bytes.
            memcpy(pDllVersion, kDllVersion, sizeof kDllVersion);
            log_line("   DLL: %s", kDllVersion);
            memcpy(pApiVersion, kApiVersion, sizeof kApiVersion);
            log_line("   API: %s", kApiVersion);
            uint32_t version;
            // This is the step that asks the device. If it throws, the DLL and API texts have
            // already been handed over, but pFirmwareVersion has not been written.
            device->quarn_get_param(paramFirmwareVersion, version);
            const std::string firmware = "FW:" + dbug_version(version);
            memcpy(pFirmwareVersion, firmware.c_str(), firmware.size() + 1);
            log_line("   FW:  %s", firmware);
        });
}
