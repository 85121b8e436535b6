// GET_DEVICE_INFO and GET_PROTOCOL_INFO: the caller's SPARAM list is answered in place, entry by
// entry, and nothing beyond its NumOfParams entries is touched.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_allocation.h"
#include "pt_api_ioctl.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_device_info.h"
#include "pt_enums.h"
#include "pt_error.h"
#include "pt_export.h"
#include "pt_protocol_info.h"

namespace {

// The dispatcher has tested pOutput itself, but not the pointer inside the record it points to.
// That second level is checked here, before the walk reads an entry.
SPARAM_LIST& param_list(const sIoctlCall& call)
{
    SPARAM_LIST& list = *static_cast<SPARAM_LIST*>(call.pOutput);
    require_pointer(list.ParamPtr, "pParamList->ParamPtr");
    return list;
}

// Relies on the table demanding pInput for GET_PROTOCOL_INFO; there is no null test of its own.
uint32_t protocol_of(const sIoctlCall& call) { return *static_cast<const uint32_t*>(call.pInput); }

template <typename Printed, typename Name>
void log_answer(uint32_t i, uint32_t count, const SPARAM& entry)
{
    // Built from the entry after it was answered, so the log shows the Value and Supported the
    // caller gets.
    const Printed printed{entry.Parameter, entry.Value, entry.Supported};
    log_line("   [%ld/%ld] %s = {%08x, %s} '%s'", i, count, Name(entry.Parameter), entry.Value,
             entry.Supported ? "true" : "false", printed);
}

} // namespace

void ioctl_get_device_info(const sIoctlCall& call)
{
    cPassThruDevice& device = *call.device;
    const quarn_address_in_use_t inUse = [&device] {
        held_lock<const Lock> guard(device.allocationLock);
        return quarn_address_in_use(device);
    }();
    quarn_walk_sparam_list(param_list(call), [&](uint32_t i, uint32_t count, SPARAM& entry) {
        quarn_get_device_info(device.topologyList, inUse, entry);
        log_answer<SPARAM_device, e_ioctl_device_info>(i, count, entry);
    });
}

// Runs as the table's inputCheck, thus before pOutput is tested and before ioctl_get_protocol_info
// starts; that function can take the protocol as possible on this device.
void ioctl_check_protocol_possible(const sIoctlCall& call)
{
    const uint32_t ProtocolID = protocol_of(call);
    log_line("   For ProtocolID %s", ProtocolID);
    if (!quarn_determine_protocol_possible(*call.device, ProtocolID, 0))
        j2534_fail(ERR_INVALID_PROTOCOL_ID, boost::format("Protocol not supported %s") % ProtocolID, call.device);
}

void ioctl_get_protocol_info(const sIoctlCall& call)
{
    // Copied before the walk writes into the caller's list, so the answers cannot alter the
    // protocol being asked about.
    const uint32_t ProtocolID = protocol_of(call);
    const bool strict = call.device->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1;
    quarn_walk_sparam_list(param_list(call), [&](uint32_t i, uint32_t count, SPARAM& entry) {
        quarn_get_protocol_info(strict, ProtocolID, entry);
        log_answer<SPARAM_protocol, e_ioctl_protocol_info>(i, count, entry);
    });
}
