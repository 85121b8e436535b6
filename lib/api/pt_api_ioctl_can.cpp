// Single-wire CAN speed and the bus-on command of the CAN controllers.
#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_chan.h"
#include "pt_chan_can.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_codes.h"
#include "pt_error.h"

void ioctl_refuse_not_single_wire(const cPassThruChannel& channel)
{
    const uint32_t ProtocolID = channel.getProtocolIDSpecial();
    if (ProtocolID != SW_ISO15765_PS && ProtocolID != SW_CAN_PS)
        j2534_fail(ERR_INVALID_IOCTL_ID, "This IoctlID is only valid for SingleWire CAN", channel.owner);
}

void ioctl_sw_can_speed(const sIoctlCall& call)
{
    // A request to "no address" would be taken by the firmware as a fault of the whole device.
    ioctl_require_pins(*call.channel);
    call.channel->quarn_set_param(paramSwCanHighSpeed, call.IoctlID == SW_CAN_HS ? 1u : 0u);
}

void ioctl_can_bus_on(const sIoctlCall& call)
{
    // A mixed channel is a cCAN too, but its bus is on at the ISO address.
    if (auto* mixed = dynamic_cast<cMixedCAN*>(call.channel)) {
        mixed->quarn_can_bus_on();
        return;
    }
    cCAN* can = dynamic_cast<cCAN*>(call.channel);
    if (!can)
        j2534_fail(ERR_FAILED, "This ioctl is only applicable to CAN and ISO15765", call.device);
    can->quarn_can_bus_on();
}
