// Flow-control filters: the three-message check, the firmware's flow-control table entry, and
// the host's record of each filter with its reassembly state, added, removed and cleared.
#include <cassert>
#include <cstring>

#include <boost/format.hpp>

#include "pt_chan_checks.h"
#include "pt_chan_iso15765.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_responses.h"
#include "pt_table_entries.h"

namespace {

// These are coarse bounds for the general message check. The filter code itself works with 4
// bytes, or 5 with an address byte, as the asserts in quarn_start_flowcontrol_filter show.
constexpr uint32_t kFilterMin = 1;
constexpr uint32_t kFilterMax = 12;

constexpr sIdTexts kFilterTexts = {
    "Channel opened for 29-bit-only, cannot establish an 11-bit filter",
    "Channel opened for 11-bit-only, cannot establish a 29-bit filter",
    "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN filter",
    "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN filter",
};

// Same width, the same identifier as the filter's pattern or flow control, and with extended
// addressing on both sides the same address byte as one of them. A filter entered or in flight.
template <class Filter>
bool IsConflictingFilter(const PASSTHRU_MSG& msg, const Filter& filter)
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
    held_lock<const Lock> guard(slotLock);
    require_unique_identifier(pattern);
    require_unique_identifier(flowControl);
}

void cPassThruChannelISO::require_unique_identifier(const PASSTHRU_MSG& msg) const
{
    bool conflict = flowControlClaims.any_of([&msg](const sFlowControlClaim& claim) {
        return IsConflictingFilter(msg, claim);
    });
    {
        held_lock<const Lock> guard(isoLock);
        for (const auto& entry : flowControlFilters)
            conflict = conflict || IsConflictingFilter(msg, entry.second);
    }
    if (conflict)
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
    // The identifiers and the limit are tested again with the claim taken, since another start may
    // have entered or claimed a filter since the caller's checks.
    reservation<cClaimsInFlight<sFlowControlClaim>> claimed = [&] {
        sFlowControlClaim claim{MaskMsg.DataSize, is_29bit(PatternMsg), {}, {}};
        memcpy(claim.pattern, PatternMsg.Data, PatternMsg.DataSize);
        memcpy(claim.flowControl, FlowControlMsg.Data, FlowControlMsg.DataSize);
        held_lock<const Lock> guard(slotLock);
        require_unique_identifier(PatternMsg);
        require_unique_identifier(FlowControlMsg);
        if (flowControlClaims.full(flowcontrol_filter_count(), kMaxFlowControlFilters))
            j2534_fail(ERR_EXCEEDED_LIMIT, "Only 64 filters are permitted total", owner);
        flowControlClaims.take(FilterID, claim);
        return reservation<cClaimsInFlight<sFlowControlClaim>>(slotLock, flowControlClaims, FilterID);
    }();
    uint8_t frame[kFlowControlEntrySize];
    const size_t length = encode_flow_control_entry(frame, owner->request_header(address), FilterID, MaskMsg,
                                                    PatternMsg, FlowControlMsg);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, length, reply);
    const uint32_t handle = require_reply(decode_table_handle_reply(reply, received), received);
    cFlowControlItem filter(this, FilterID, handle, MaskMsg.DataSize,
                            (PatternMsg.TxFlags & ISO15765_ADDR_TYPE) != 0, is_29bit(PatternMsg),
                            (FlowControlMsg.TxFlags & ISO15765_FRAME_PAD) != 0);
    memcpy(filter.mask, MaskMsg.Data, MaskMsg.DataSize);
    memcpy(filter.pattern, PatternMsg.Data, PatternMsg.DataSize);
    memcpy(filter.flowControl, FlowControlMsg.Data, FlowControlMsg.DataSize);
    claimed.commit([&] {
        held_lock<const Lock> guard(isoLock);
        flowControlFilters.emplace(FilterID, filter);
    });
}

void cPassThruChannelISO::quarn_stop_msg_filter(uint32_t FilterID)
{
    uint32_t handle;
    {
        // The handle is copied out so that the lock isn't held during the device request.
        held_lock<const Lock> guard(isoLock);
        auto it = flowControlFilters.find(FilterID);
        if (it == flowControlFilters.end())
            j2534_fail(ERR_INVALID_FILTER_ID, boost::format("Invalid FilterID: %d") % FilterID, owner);
        handle = it->second.firmwareHandle;
    }
    // The device goes first: if the removal fails with an error, the host record is still there
    // and FilterID stays valid.
    table_remove(address, tableFlowControl, handle);
    held_lock<const Lock> guard(isoLock);
    flowControlFilters.erase(FilterID);
}

void cPassThruChannelISO::quarn_clear_msg_filter()
{
    // Same order as for a single filter: the records go only after the device has cleared its
    // table.
    table_clear(address, tableFlowControl);
    held_lock<const Lock> guard(isoLock);
    flowControlFilters.clear();
}
