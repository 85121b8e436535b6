// Flow-control filters: the three-message check, the firmware's flow-control table entry, and
// the host's record of each filter with its reassembly state, added, removed and cleared.
#include <cassert>
#include <cstring>

#include <boost/format.hpp>

#include "pt_bytes.h"
#include "pt_channel_frames.h"
#include "pt_chan_checks.h"
#include "pt_chan_iso15765.h"
#include "pt_device.h"
#include "pt_dll.h"

namespace {

constexpr uint32_t kFilterMin = 1;
constexpr uint32_t kFilterMax = 12;

constexpr sIdTexts kFilterTexts = {
    "Channel opened for 29-bit-only, cannot establish an 11-bit filter",
    "Channel opened for 11-bit-only, cannot establish a 29-bit filter",
    "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN filter",
    "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN filter",
};

// Same width, the same identifier as the filter's pattern or flow control, and with extended
// addressing on both sides the same address byte as one of them.
bool IsConflictingFilter(const PASSTHRU_MSG& msg, const cFlowControlItem& filter)
{
    if (is_29bit(msg) != filter.id29Bit)
        return false;
    const uint32_t id = can_identifier(msg);
    auto id_of = [](const uint8_t* bytes) {
        return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    };
    if (id != id_of(filter.pattern) && id != id_of(filter.flowControl))
        return false;
    return msg.DataSize != 5 || filter.dataSize != 5 || msg.Data[4] == filter.pattern[4] ||
           msg.Data[4] == filter.flowControl[4];
}

} // namespace

void cPassThruChannelISO::quarn_validate_pmsg_for_filter_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                         const PASSTHRU_MSG& flowControl,
                                                         uint32_t allowedFlowControlTxFlags,
                                                         uint32_t allowedTxFlags) const
{
    const validate_t limits{kFilterMin, kFilterMax, protocolId, allowedTxFlags};
    quarn_validate_pmsg_typical(limits, pattern);
    quarn_validate_pmsg_typical(limits, mask);
    quarn_validate_pmsg_typical({kFilterMin, kFilterMax, protocolId, allowedFlowControlTxFlags}, flowControl);
    if (flowControl.DataSize != pattern.DataSize)
        j2534_fail_capturable(
            ERR_INVALID_MSG,
            boost::format("pPatternMsg->DataSize (%ld) and pFlowControlMsg->DataSize (%ld) must be equal") %
                pattern.DataSize % flowControl.DataSize,
            owner);
    // The pattern's DataSize is the flow control's by now.
    require_same_shape(owner, mask, pattern);
    if ((pattern.TxFlags & ~ISO15765_FRAME_PAD) != (flowControl.TxFlags & ~ISO15765_FRAME_PAD))
        j2534_fail_capturable(ERR_INVALID_MSG, "pMsg->TxFlags must be equal (except padding) for all 3 pointers",
                              owner);
    require_iso_pattern_size(owner, pattern);
    width_rule(owner, connectFlags, pattern, kFilterTexts);
    range_rule(owner, pattern, kFilterTexts);
    width_rule(owner, connectFlags, flowControl, kFilterTexts);
    range_rule(owner, flowControl, kFilterTexts);
    held_lock<const Lock> guard(isoLock);
    for (const PASSTHRU_MSG* msg : {&pattern, &flowControl})
        for (const auto& entry : flowControlFilters)
            if (IsConflictingFilter(*msg, entry.second))
                j2534_fail_capturable(ERR_NOT_UNIQUE, "There's already a filter with that identifier", owner);
}

size_t cPassThruChannelISO::flowcontrol_filter_count() const
{
    held_lock<const Lock> guard(isoLock);
    return flowControlFilters.size();
}

bool cPassThruChannelISO::holds_filter(uint32_t FilterID) const
{
    held_lock<const Lock> guard(isoLock);
    return flowControlFilters.count(FilterID) != 0;
}

void cPassThruChannelISO::quarn_start_flowcontrol_filter(const PASSTHRU_MSG& MaskMsg, const PASSTHRU_MSG& PatternMsg,
                                                         const PASSTHRU_MSG& FlowControlMsg, uint32_t& FilterID)
{
    assert((MaskMsg.DataSize == 4 || MaskMsg.DataSize == 5) && "MaskMsg.DataSize == 4 || MaskMsg.DataSize == 5");
    assert((PatternMsg.DataSize == 4 || PatternMsg.DataSize == 5) &&
           "PatternMsg.DataSize == 4 || PatternMsg.DataSize == 5");
    assert((FlowControlMsg.DataSize == 4 || FlowControlMsg.DataSize == 5) &&
           "FlowControlMsg.DataSize == 4 || FlowControlMsg.DataSize == 5");
    {
        held_lock<const Lock> guard(isoLock);
        FilterID = quarnDLL.allocate_handle(flowControlFilters);
    }
    slot_reservation slot =
        reserve_filter_slot([this] { return flowcontrol_filter_count(); }, kMaxFlowControlFilters, FilterID);
    uint8_t frame[kFlowControlEntrySize] = {};
    owner->quarn_header(frame, address, cTableAddEntry);
    write_u32(frame + 12, tableFlowControl);
    write_u32(frame + kFlowControlKeyOffset, FilterID);
    write_u32(frame + kFlowControlFlagsOffset, FlowControlMsg.TxFlags);
    frame[kFlowControlMaskOffset] = MaskMsg.Data[0];
    memcpy(frame + kFlowControlPatternOffset, PatternMsg.Data, PatternMsg.DataSize);
    memcpy(frame + kFlowControlFlowOffset, FlowControlMsg.Data, FlowControlMsg.DataSize);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, sizeof frame, reply);
    require_reply_length(received, kTableHandleOffset + sizeof(uint32_t));
    cFlowControlItem filter(this, FilterID, read_u32(reply + kTableHandleOffset), MaskMsg.DataSize,
                            (PatternMsg.TxFlags & ISO15765_ADDR_TYPE) != 0, is_29bit(PatternMsg),
                            (FlowControlMsg.TxFlags & ISO15765_FRAME_PAD) != 0);
    memcpy(filter.mask, MaskMsg.Data, MaskMsg.DataSize);
    memcpy(filter.pattern, PatternMsg.Data, PatternMsg.DataSize);
    memcpy(filter.flowControl, FlowControlMsg.Data, FlowControlMsg.DataSize);
    slot.commit([&] {
        held_lock<const Lock> guard(isoLock);
        flowControlFilters.emplace(FilterID, filter);
    });
}

void cPassThruChannelISO::quarn_stop_msg_filter(uint32_t FilterID)
{
    uint32_t handle;
    {
        held_lock<const Lock> guard(isoLock);
        auto it = flowControlFilters.find(FilterID);
        if (it == flowControlFilters.end())
            j2534_fail(ERR_INVALID_FILTER_ID, boost::format("Invalid FilterID: %d") % FilterID, owner);
        handle = it->second.firmwareHandle;
    }
    table_remove(address, tableFlowControl, handle);
    held_lock<const Lock> guard(isoLock);
    flowControlFilters.erase(FilterID);
}

void cPassThruChannelISO::quarn_clear_msg_filter()
{
    table_clear(address, tableFlowControl);
    held_lock<const Lock> guard(isoLock);
    flowControlFilters.clear();
}
