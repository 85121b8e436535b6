// Clearing a channel's transmit and receive queues, its periodic messages and its filters in the
// firmware; the host's lists follow the firmware's answer.
#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_chan.h"
#include "pt_error.h"

void ioctl_refuse_analog(const cPassThruChannel& channel)
{
    if (channel.getProtocolIDSpecial() == ANALOG_IN_1)
        j2534_fail(ERR_INVALID_IOCTL_ID, "This IoctlID is invalid for ANALOG_IN_1", channel.owner);
}

void ioctl_clear_tx(const sIoctlCall& call) { call.channel->quarn_clear_tx(); }

void ioctl_clear_rx(const sIoctlCall& call) { call.channel->quarn_clear_rx(); }

void ioctl_clear_periodic(const sIoctlCall& call) { call.channel->quarn_clear_periodic_msg(); }

void ioctl_clear_filters(const sIoctlCall& call) { call.channel->quarn_clear_msg_filter(); }
