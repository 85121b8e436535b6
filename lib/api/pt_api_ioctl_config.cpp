// GET_CONFIG and SET_CONFIG of a channel, GET_DEVICE_CONFIG and SET_DEVICE_CONFIG of the device:
// the caller's list is walked in order, and what was read or set before a failing entry stays.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_chan.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_enums.h"
#include "pt_error.h"
#include "pt_export.h"

namespace {

constexpr uint32_t kMaxConfigParams = 37;

const SCONFIG_LIST& config_list(const sIoctlCall& call) { return *static_cast<const SCONFIG_LIST*>(call.pInput); }

void log_config_entry(uint32_t j, uint32_t count, const SCONFIG& entry)
{
    log_line("   [%ld/%ld] %s = %08x '%s'", j, count, e_ioctl_config(entry.Parameter), entry.Value, entry);
}

// Until a channel has its pins only J1962_PINS itself may be touched.
void require_pins_for(const cPassThruChannel& channel, const SCONFIG& entry)
{
    if (entry.Parameter != J1962_PINS)
        ioctl_require_pins(channel);
}

// The list was checked by ioctl_check_config_list; `each` handles entry j of N.
template <typename Each>
void walk(const sIoctlCall& call, Each&& each)
{
    const SCONFIG_LIST& list = config_list(call);
    log_line("   %ld parameter(s) at %p:", list.NumOfParams, static_cast<const void*>(list.ConfigPtr));
    for (uint32_t j = 1; j <= list.NumOfParams; ++j)
        each(j, list.NumOfParams, list.ConfigPtr[j - 1]);
}

} // namespace

void ioctl_check_config_list(const sIoctlCall& call)
{
    const SCONFIG_LIST& list = config_list(call);
    require_pointer(list.ConfigPtr, "((SCONFIG_LIST*)pInput)->ConfigPtr");
    if (list.NumOfParams < 1 || list.NumOfParams > kMaxConfigParams)
        j2534_fail(ERR_FAILED,
                   boost::format("Value NumOfParams (%ld) is unresonable. Is pInput (0x%p) a bogus pointer?") %
                       list.NumOfParams % call.pInput);
}

void ioctl_get_config(const sIoctlCall& call)
{
    cPassThruChannel& channel = *call.channel;
    walk(call, [&](uint32_t j, uint32_t count, SCONFIG& entry) {
        require_pins_for(channel, entry);
        // A channel may answer a value also when it fails (LIN pins it does not know give 0).
        channel.quarn_getvalue(e_ioctl_config(entry.Parameter), entry.Value);
        log_config_entry(j, count, entry);
    });
}

void ioctl_set_config(const sIoctlCall& call)
{
    cPassThruChannel& channel = *call.channel;
    walk(call, [&](uint32_t j, uint32_t count, const SCONFIG& entry) {
        require_pins_for(channel, entry);
        log_config_entry(j, count, entry);
        if (entry.Parameter == SAMPLE_RATE && j != count && entry.Value != 0)
            j2534_fail(ERR_FAILED, "SAMPLE_RATE must be set last", channel.owner);
        channel.quarn_setvalue(e_ioctl_config(entry.Parameter), entry.Value);
    });
}

void ioctl_get_device_config(const sIoctlCall& call)
{
    walk(call, [&](uint32_t j, uint32_t count, SCONFIG& entry) {
        uint32_t value = 0;
        call.device->quarn_getvalue(e_ioctl_config(entry.Parameter), value);
        entry.Value = value;
        log_config_entry(j, count, entry);
    });
}

void ioctl_set_device_config(const sIoctlCall& call)
{
    walk(call, [&](uint32_t j, uint32_t count, const SCONFIG& entry) {
        log_config_entry(j, count, entry);
        call.device->quarn_setvalue(e_ioctl_config(entry.Parameter), entry.Value);
    });
}
