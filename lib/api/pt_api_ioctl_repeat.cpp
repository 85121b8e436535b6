// Repeat messages of the K-line protocols: started with a pattern that ends them, queried and
// stopped by MsgID.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_chan.h"
#include "pt_dbug.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_export.h"

namespace {

// Both limits are inclusive: 5 and 65535 pass, 4 and 65536 give ERR_INVALID_TIME_INTERVAL.
constexpr uint32_t kMinRepeatInterval = 5;
constexpr uint32_t kMaxRepeatInterval = 65535;

const REPEAT_MSG_SETUP& setup_of(const sIoctlCall& call) { return *static_cast<const REPEAT_MSG_SETUP*>(call.pInput); }

uint32_t msg_id_of(const sIoctlCall& call) { return *static_cast<const uint32_t*>(call.pInput); }

} // namespace

// Fails with ERR_NOT_SUPPORTED, where the analog and single-wire refusals answer
// ERR_INVALID_IOCTL_ID. The table applies it to START_REPEAT_MESSAGE alone; query and stop reach
// the channel without a test of its kind.
void ioctl_refuse_not_kline(const cPassThruChannel& channel)
{
    switch (channel.getProtocolIDSpecial()) {
    case ISO9141:
    case ISO14230:
    case ISO9141_PS:
    case ISO14230_PS:
        return;
    default:
        j2534_fail(ERR_NOT_SUPPORTED, "This IoctlID is only implemented for ISO9141 and ISO14230", channel.owner);
    }
}

void ioctl_check_repeat_setup(const sIoctlCall& call)
{
    const uint32_t interval = setup_of(call).TimeInterval;
    if (interval < kMinRepeatInterval || interval > kMaxRepeatInterval)
        j2534_fail(ERR_INVALID_TIME_INTERVAL,
                   boost::format("TimeInterval (%d) must be between 5 and 65535") % interval, call.device);
}

// The interval has already passed ioctl_check_repeat_setup when this runs. The three messages are
// logged first, so a setup that the channel then refuses can still be seen in the log.
void ioctl_start_repeat(const sIoctlCall& call)
{
    const REPEAT_MSG_SETUP& setup = setup_of(call);
    log_line("   %d with TimeInterval %d", setup.Condition, setup.TimeInterval);
    // The order matches RepeatMsgData: index 0 is the message to repeat, 1 the pattern, 2 the
    // mask.
    static const char* const kLabels[] = {"pRepeatMsg", "pPatternMsg", "pMaskMsg"};
    for (unsigned i = 0; i < 3; ++i)
        dbug_printmsgs(log_stream(), &setup.RepeatMsgData[i], kLabels[i], 1, true);
    call.channel->quarn_validate_pmsgsetup_for_repeat(setup);
    // A reference into the caller's memory: what quarn_start_repeat_msg stores as the MsgID is at
    // pOutput at once.
    uint32_t& MsgID = *static_cast<uint32_t*>(call.pOutput);
    call.channel->quarn_start_repeat_msg(setup, MsgID);
    log_line("   returning MsgID: %d", MsgID);
}

void ioctl_query_repeat(const sIoctlCall& call)
{
    const uint32_t MsgID = msg_id_of(call);
    log_line("   MsgID: %d", MsgID);
    // The state goes into a local first, so pOutput is written only after the query has returned
    // normally: 1 while the message is still repeating, 0 once it has ceased.
    bool running = false;
    call.channel->quarn_query_repeat_msg(MsgID, running);
    *static_cast<uint32_t*>(call.pOutput) = running ? 1 : 0;
    log_line("   Status: %s", running ? "Repeat message transmission in progress, filter criteria not yet met"
                                      : "Filter criteria met and repeat transmission ceased");
}

// The MsgID comes from pInput, and the table requires pOutput to be null since there is nothing to
// return.
void ioctl_stop_repeat(const sIoctlCall& call)
{
    const uint32_t MsgID = msg_id_of(call);
    log_line("   MsgID: %d", MsgID);
    call.channel->quarn_stop_repeat_msg(MsgID);
}
