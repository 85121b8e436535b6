// The ISO 15765 rules of the message checks: what may be written, sent periodically, repeated or
// armed as a wake-up trigger. A segmented write needs a flow-control filter whose flow-control
// identifier matches the message, since the firmware sends its frames only towards such a peer.
#include <boost/format.hpp>

#include "pt_chan_checks.h"
#include "pt_chan_iso15765.h"

namespace {

// Applies the ISO 15765 limits to a message before it goes to the device. The four member checks
// begin alike: quarn_validate_pmsg_typical gets the size range, ProtocolID and allowed TxFlags,
// and the rules on the CAN identifier follow. Writes alone may exceed one frame, so only they
// search the channel's flow-control filters, under isoLock. Sizes count the 4 identifier bytes at
// the front of Data, and failures are reported through j2534_fail_capturable.
constexpr uint32_t kHeader = 4;
constexpr uint32_t kSingleFramePayload = 7;
constexpr uint32_t kMaxMessage = 4095;
// 4 identifier bytes plus 7 payload bytes, so nothing longer than a single frame passes the
// periodic and repeat checks.
constexpr uint32_t kPeriodicMax = 11;
constexpr uint32_t kPatternMin = 1;
constexpr uint32_t kPatternMax = 12;
constexpr uint32_t kTriggerMax = 5;

// The entries are matched to sIdTexts by position, so their order must follow that struct. The
// same set serves width_rule and range_rule.
constexpr sIdTexts kTriggerTexts = {
    "Channel opened for 29-bit-only, cannot establish an 11-bit trigger",
    "Channel opened for 11-bit-only, cannot establish a 29-bit trigger",
    "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN trigger",
    "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN trigger",
};

// Gives 4, or 5 when ISO15765_ADDR_TYPE adds the extended address byte after the identifier.
uint32_t header_of(const PASSTHRU_MSG& msg) { return kHeader + ((msg.TxFlags & ISO15765_ADDR_TYPE) != 0 ? 1 : 0); }

} // namespace

void require_iso_pattern_size(cPassThruDevice* owner, const PASSTHRU_MSG& pattern)
{
    // The size must be exact, not merely large enough: 5 bytes without the flag fail just as 4
    // bytes with it do.
    const bool extended = (pattern.TxFlags & ISO15765_ADDR_TYPE) != 0;
    if (extended && pattern.DataSize != 5)
        j2534_fail_capturable(ERR_INVALID_MSG,
                              boost::format("With ISO15765_ADDR_TYPE set, DataSize (%ld) must be 5") % pattern.DataSize,
                              owner);
    if (!extended && pattern.DataSize != 4)
        j2534_fail_capturable(ERR_INVALID_MSG,
                              boost::format("With ISO15765_ADDR_TYPE unset, DataSize (%ld) must be 4") %
                                  pattern.DataSize,
                              owner);
}

// The addressing byte counts in the header, so the limits move up by one with it.
void cPassThruChannelISO::quarn_validate_pmsg_for_write_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const
{
    const uint32_t head = header_of(msg);
    quarn_validate_pmsg_typical({head, head + kMaxMessage, protocolId, allowedTxFlags}, msg);
    width_rule(owner, connectFlags, msg, kSendTexts);
    range_rule(owner, msg, kSendTexts);
    // The bound stays at 11 with either form of addressing. Without an address byte, 11 is 4 + 7
    // payload bytes; with one, it is 4 + 1 + 6, because the address takes a payload place in the
    // single frame. From 12 bytes on the message is segmented and needs a filter.
    if (msg.DataSize <= kHeader + kSingleFramePayload)
        return;
    held_lock<const Lock> guard(isoLock);
    for (const auto& entry : flowControlFilters) {
        const cFlowControlItem& filter = entry.second;
        bool matches = true;
        // Compares only the bits set in the mask, over the filter's 4 or 5 bytes. With flowControl
        // 00 00 07 E0 and a mask of all FF, a message to 7E0 matches; one to 7E8 leaves E0 ^ E8 =
        // 08 and does not. DataSize is at least 12 here, so Data[4] is present.
        for (uint32_t i = 0; i < filter.dataSize && matches; ++i)
            matches = ((filter.flowControl[i] ^ msg.Data[i]) & filter.mask[i]) == 0;
        if (matches)
            return;
    }
    j2534_fail_capturable(ERR_NO_FLOW_CONTROL, "Cannot send segmented message, no matching Flow Control Filter",
                          owner);
}

void cPassThruChannelISO::quarn_validate_pmsg_for_periodic_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const
{
    // With extended addressing the range is 5 to 11, otherwise 4 to 11. No filter is looked up,
    // since a single frame needs no flow control from the peer.
    quarn_validate_pmsg_typical({header_of(msg), kPeriodicMax, protocolId, allowedTxFlags}, msg);
    width_rule(owner, connectFlags, msg, kSendTexts);
    range_rule(owner, msg, kSendTexts);
}

void cPassThruChannelISO::quarn_validate_pmsgsetup_for_repeat_with_flags(const REPEAT_MSG_SETUP& setup,
                                                              uint32_t allowedTxFlags,
                                                              uint32_t allowedPatternTxFlags) const
{
    // The slots are fixed: 0 is the message to send, 1 the pattern, 2 the mask. The pattern and
    // mask may have 1 to 12 bytes, 12 being the identifier and a full 8-byte frame, and take their
    // own TxFlags set.
    const PASSTHRU_MSG& msg = setup.RepeatMsgData[0];
    const PASSTHRU_MSG& pattern = setup.RepeatMsgData[1];
    const PASSTHRU_MSG& mask = setup.RepeatMsgData[2];
    quarn_validate_pmsg_typical({header_of(msg), kPeriodicMax, protocolId, allowedTxFlags}, msg);
    const validate_t patternLimits{kPatternMin, kPatternMax, protocolId, allowedPatternTxFlags};
    quarn_validate_pmsg_typical(patternLimits, pattern);
    quarn_validate_pmsg_typical(patternLimits, mask);
    repeat_id_rules(owner, connectFlags, setup);
}

void cPassThruChannelISO::quarn_validate_pmsg_for_sleep_trigger_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                                uint32_t allowedTxFlags) const
{
    const validate_t limits{kPatternMin, kTriggerMax, protocolId, allowedTxFlags};
    quarn_validate_pmsg_typical(limits, pattern);
    quarn_validate_pmsg_typical(limits, mask);
    require_same_shape(owner, mask, pattern);
    // Narrows the 1 to 5 bytes allowed above to exactly 4 or 5, before range_rule judges the
    // identifier in Data[0:3].
    require_iso_pattern_size(owner, pattern);
    const bool extended = (pattern.TxFlags & ISO15765_ADDR_TYPE) != 0;
    width_rule(owner, connectFlags, pattern, kTriggerTexts);
    range_rule(owner, pattern, kTriggerTexts);
    // This leaves three usable forms: 11-bit with 4 bytes, 11-bit with an address byte, and 29-bit
    // with 4 bytes.
    if (extended && is_29bit(pattern))
        j2534_fail_capturable(ERR_INVALID_MSG, "Hardware cannot trigger on extended address on a 29-bit network",
                              owner);
}
