// The message functions: PassThruReadMsgs and PassThruWriteMsgs, periodic messages and receive
// filters. They check what the API itself limits and leave the protocol rules to the channels.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_chan.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_chan_normal.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_enums.h"
#include "pt_export.h"

namespace {

constexpr uint32_t kMaxNumMsgs = 10000;
constexpr uint32_t kMinTimeInterval = 5;
constexpr uint32_t kMaxTimeInterval = 65535;

// The caller's count, with 0 left in its place before any check can fail.
uint32_t take_count(uint32_t* pNumMsgs)
{
    // A null pointer is not reported here. The channel check comes next in both callers, and
    // check_count reports the null afterwards, so a bad ChannelID takes precedence.
    if (!pNumMsgs)
        return 0;
    const uint32_t n = *pNumMsgs;
    *pNumMsgs = 0;
    return n;
}

// The pointer is tested before the number, because take_count gives 0 for null and the caller
// would otherwise be told of a bad count. The number has to come from take_count, as *pNumMsgs is
// already 0 by now.
void check_count(uint32_t n, const uint32_t* pNumMsgs)
{
    require_pointer(pNumMsgs, "pNumMsgs");
    if (n < 1 || n > kMaxNumMsgs)
        j2534_fail(ERR_FAILED,
                   boost::format("Value NumMsgs (%ld) is unresonable. Is pNumMsgs (%p) a bogus pointer?") % n %
                       static_cast<const void*>(pNumMsgs));
}

void start_msg_filter(uint32_t ChannelID, uint32_t FilterType, const PASSTHRU_MSG* pMaskMsg,
                      const PASSTHRU_MSG* pPatternMsg, const PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterID)
{
    // An asleep channel may get its filters before it is activated.
    cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::pins);
    cPassThruDevice* owner = channel->owner;
    require_pointer(pFilterID, "pFilterID");
    *pFilterID = 0;
    if (FilterType != PASS_FILTER && FilterType != BLOCK_FILTER && FilterType != FLOW_CONTROL_FILTER)
        j2534_fail(ERR_FAILED, boost::format("FilterType %s is invalid") % FilterType, owner);
    require_pointer(pMaskMsg, "pMaskMsg");
    require_pointer(pPatternMsg, "pPatternMsg");
    if (FilterType == FLOW_CONTROL_FILTER)
        require_pointer(pFlowControlMsg, "pFlowControlMsg");
    else
        require_null(pFlowControlMsg, "pFlowControlMsg");
    dbug_printmsgs(log_stream(), pMaskMsg, "Mask", 1, true);
    dbug_printmsgs(log_stream(), pPatternMsg, "Pattern", 1, true);
    dbug_printmsgs(log_stream(), pFlowControlMsg, "FlowControl", 1, true);
    if (FilterType == FLOW_CONTROL_FILTER) {
        auto* iso = dynamic_cast<cPassThruChannelISO*>(channel);
        if (!iso)
            j2534_fail(ERR_FAILED, "Only ISO15675 can establish Flow Control filters", owner);
        iso->quarn_validate_pmsg_for_filter(*pMaskMsg, *pPatternMsg, *pFlowControlMsg);
        if (iso->flowcontrol_filter_count() >= cPassThruChannelISO::kMaxFlowControlFilters)
            j2534_fail(ERR_EXCEEDED_LIMIT, "Only 64 filters are permitted total", owner);
        iso->quarn_start_flowcontrol_filter(*pMaskMsg, *pPatternMsg, *pFlowControlMsg, *pFilterID);
        log_line("   returning FilterID %d", *pFilterID);
        return;
    }
    auto* mixed = dynamic_cast<cMixedCAN*>(channel);
    if (mixed && mixed->mixedFormat == CAN_MIXED_FORMAT_OFF)
        j2534_fail(ERR_FAILED, "ISO15765 cannot establish Pass/Block filters", owner);
    auto* normal = dynamic_cast<cPassThruChannelNormal*>(channel);
    if (!normal)
        j2534_fail(ERR_FAILED, "Cannot establish Pass/Block filters on this channel", owner);
    normal->quarn_validate_pmsg_for_filter(*pMaskMsg, *pPatternMsg);
    if (owner->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1 &&
        normal->passblock_filter_count() >= cPassThruChannelNormal::kMaxPassBlockFiltersStrict)
        j2534_fail(ERR_EXCEEDED_LIMIT, "Only 10 filters are permitted total", owner);
    normal->quarn_start_passblock_filter(FilterType, *pMaskMsg, *pPatternMsg, *pFilterID);
    log_line("   returning FilterID %d", *pFilterID);
}

} // namespace

extern "C" int32_t PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout)
{
    return export_frame(entry_line("<< PTReadMsgs(%lu, %p, %p, %lu)", ChannelID, pMsg, pNumMsgs, Timeout), [&] {
        const uint32_t n = take_count(pNumMsgs);
        cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::awake);
        check_count(n, pNumMsgs);
        require_pointer(pMsg, "pMsg");
        log_line("   %d messages desired", n);
        const uint32_t got = static_cast<uint32_t>(channel->receive(pMsg, n, Timeout));
        *pNumMsgs = got;
        dbug_printmsgs(log_stream(), pMsg, "Msg", got, false);
        // The queue hands over what it had taken when the connection broke during the wait.
        if (channel->owner->state.deviceState != DEVICE_CONNECTED)
            throw quarnErrorDisconnect(channel->owner);
        if (channel->receive_overflowed())
            j2534_fail(ERR_BUFFER_OVERFLOW, "The data buffer overflowed, messages were lost.", channel->owner);
        if (got == 0)
            j2534_fail(ERR_BUFFER_EMPTY, "Zero messages received", channel->owner);
        if (Timeout != 0 && got < n)
            j2534_fail(ERR_TIMEOUT, boost::format("Only read %d of %d messages") % got % n, channel->owner);
    });
}

extern "C" int32_t PassThruWriteMsgs(uint32_t ChannelID, const PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs,
                                     uint32_t Timeout)
{
    return export_frame(entry_line(">> PTWriteMsgs(%lu, %p, %p, %lu)", ChannelID, pMsg, pNumMsgs, Timeout), [&] {
        const uint32_t n = take_count(pNumMsgs);
        cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::awake);
        check_count(n, pNumMsgs);
        require_pointer(pMsg, "pMsg");
        // A size beyond the record's own Data hints at a count that is not one.
        for (uint32_t i = 0; i < n; ++i)
            if (pMsg[i].DataSize > sizeof(PASSTHRU_MSG::Data))
                j2534_fail(ERR_INVALID_MSG,
                           boost::format("Value pMsg[%d].DataSize (%ld) is unreasonable. Is pNumMsgs (%p) a bogus "
                                         "pointer?") %
                               i % pMsg[i].DataSize % static_cast<const void*>(pNumMsgs),
                           channel->owner);
        // A device record carries no more data than this behind its head; nothing goes unless all fit.
        for (uint32_t i = 0; i < n; ++i)
            if (pMsg[i].DataSize > cPassThruChannel::kOutboundDataMax)
                j2534_fail(ERR_INVALID_MSG,
                           boost::format("pMsg[%d].DataSize (%ld) exceeds the %d data bytes of one interface message") %
                               i % pMsg[i].DataSize % cPassThruChannel::kOutboundDataMax,
                           channel->owner);
        channel->quarn_outbound(pMsg, n, *pNumMsgs, Timeout);
    });
}

extern "C" int32_t PassThruStartPeriodicMsg(uint32_t ChannelID, const PASSTHRU_MSG* pMsg, uint32_t* pMsgID,
                                            uint32_t TimeInterval)
{
    return export_frame(
        entry_line("++ PTStartPeriodicMsg(%lu, %p, %p, %lu)", ChannelID, pMsg, pMsgID, TimeInterval), [&] {
            cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::awake);
            // Both pointers are tested before *pMsgID is cleared, so a null pMsg leaves the
            // caller's MsgID as it was.
            require_pointer(pMsgID, "pMsgID");
            require_pointer(pMsg, "pMsg");
            *pMsgID = 0;
            dbug_printmsgs(log_stream(), pMsg, "Msg", 1, true);
            // The message is judged before the interval: if both are wrong, the message's error is
            // the one returned.
            channel->quarn_validate_pmsg_for_periodic(*pMsg);
            if (TimeInterval < kMinTimeInterval || TimeInterval > kMaxTimeInterval)
                j2534_fail(ERR_INVALID_TIME_INTERVAL,
                           boost::format("TimeInterval (%d) must be between 5 and 65535") % TimeInterval,
                           channel->owner);
            // Has to precede the start, so that a channel at its limit refuses the message before
            // the start request is made.
            channel->enforce_total_number_periodics();
            channel->quarn_start_periodic_msg(*pMsg, TimeInterval, *pMsgID);
            log_line("   returning MsgID %d", *pMsgID);
        });
}

extern "C" int32_t PassThruStopPeriodicMsg(uint32_t ChannelID, uint32_t MsgID)
{
    return export_frame(entry_line("-- PTStopPeriodicMsg(%lu, %lu)", ChannelID, MsgID), [&] {
        // Needs the full channel check, as starting a periodic message does; filters, in contrast,
        // can be removed with the awake step left out.
        channel_check(ChannelID, channel_check_steps::awake)->quarn_stop_periodic_msg(MsgID);
    });
}

extern "C" int32_t PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, const PASSTHRU_MSG* pMaskMsg,
                                          const PASSTHRU_MSG* pPatternMsg, const PASSTHRU_MSG* pFlowControlMsg,
                                          uint32_t* pFilterID)
{
    return export_frame(entry_line("++ PTStartMsgFilter(%lu, %s, %p, %p, %p, %p)", ChannelID, e_filter{FilterType},
                                   pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterID),
                        [&] {
                            start_msg_filter(ChannelID, FilterType, pMaskMsg, pPatternMsg, pFlowControlMsg,
                                             pFilterID);
                        });
}

extern "C" int32_t PassThruStopMsgFilter(uint32_t ChannelID, uint32_t FilterID)
{
    return export_frame(entry_line("-- PTStopMsgFilter(%lu, %lu)", ChannelID, FilterID), [&] {
        // Stops at the pins step like start_msg_filter, so a filter set on an asleep channel can
        // be removed while it is still asleep.
        channel_check(ChannelID, channel_check_steps::pins)->quarn_stop_msg_filter(FilterID);
        // Reached when the channel has returned without an error, so the line confirms a completed
        // removal.
        log_line("   Removed message filter: %ld", FilterID);
    });
}
