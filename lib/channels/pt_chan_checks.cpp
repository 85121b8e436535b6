#include "pt_chan_checks.h"

#include <cassert>
#include <sstream>

#include <boost/format.hpp>

#include "pt_chan.h"
#include "pt_device.h"
#include "pt_table_entries.h"

namespace {

constexpr uint32_t kMax11BitId = 0x7FF;
constexpr uint32_t kMax29BitId = 0x1FFFFFFF;

} // namespace

bool is_29bit(const PASSTHRU_MSG& msg) { return (msg.TxFlags & CAN_29BIT_ID) != 0; }

uint32_t can_identifier(const PASSTHRU_MSG& msg)
{
    // Each byte is widened before its shift, since a promoted int would overflow for a first byte
    // of 0x80 or more. Data 00 00 07 DF gives 0x7DF. DataSize is not consulted.
    return static_cast<uint32_t>(msg.Data[0]) << 24 | static_cast<uint32_t>(msg.Data[1]) << 16 |
           static_cast<uint32_t>(msg.Data[2]) << 8 | msg.Data[3];
}

void width_rule(cPassThruDevice* owner, uint32_t connectFlags, const PASSTHRU_MSG& msg, const sIdTexts& texts)
{
    if ((connectFlags & CAN_ID_BOTH) != 0)
        return;
    const bool channel29 = (connectFlags & CAN_29BIT_ID) != 0;
    if (channel29 && !is_29bit(msg))
        j2534_fail_capturable(ERR_INVALID_MSG, texts.only29, owner);
    if (!channel29 && is_29bit(msg))
        j2534_fail_capturable(ERR_INVALID_MSG, texts.only11, owner);
}

void range_rule(cPassThruDevice* owner, const PASSTHRU_MSG& msg, const sIdTexts& texts)
{
    // The message's own TxFlags choose the limit, not the channel's width: 0x800 fails as an
    // 11-bit identifier and passes as a 29-bit one.
    if (is_29bit(msg) ? can_identifier(msg) > kMax29BitId : can_identifier(msg) > kMax11BitId)
        j2534_fail_capturable(ERR_INVALID_MSG, is_29bit(msg) ? texts.range29 : texts.range11, owner);
}

void repeat_id_rules(cPassThruDevice* owner, uint32_t connectFlags, const REPEAT_MSG_SETUP& setup)
{
    const PASSTHRU_MSG& msg = setup.RepeatMsgData[0];
    const PASSTHRU_MSG& pattern = setup.RepeatMsgData[1];
    const PASSTHRU_MSG& mask = setup.RepeatMsgData[2];
    width_rule(owner, connectFlags, msg, kSendTexts);
    range_rule(owner, msg, kSendTexts);
    require_same_shape(owner, mask, pattern);
    // No range_rule for the pattern: kRepeatPatternTexts holds null range texts, so there would be
    // no message to throw.
    width_rule(owner, connectFlags, pattern, kRepeatPatternTexts);
}

bool check_values(uint32_t value, uint32_t count, const uint32_t* list)
{
    assert(list != nullptr && "args != __null");
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == value)
            return true;
    return false;
}

bool check_minmax(uint32_t value, uint32_t min, uint32_t max)
{
    // The bounds must differ, so a parameter with a single legal value belongs in check_values.
    assert(min < max && "min < max");
    return min <= value && value <= max;
}

void require_same_shape(cPassThruDevice* owner, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern)
{
    if (mask.DataSize != pattern.DataSize)
        j2534_fail_capturable(ERR_INVALID_MSG,
                              boost::format("pMaskMsg->DataSize (%ld) and pPatternMsg->DataSize (%ld) must be equal") %
                                  mask.DataSize % pattern.DataSize,
                              owner);
    if (mask.TxFlags != pattern.TxFlags)
        j2534_fail_capturable(ERR_INVALID_MSG, "pMaskMsg->TxFlags and pPatternMsg->TxFlags must be equal", owner);
}

void require_entry_size_field(cPassThruDevice* owner, const char* what, uint32_t DataSize)
{
    if (!fits_entry_size_field(DataSize))
        j2534_fail(ERR_INVALID_MSG, boost::format("%s DataSize %d exceeds %d") % what % DataSize % kEntrySizeFieldMax,
                   owner);
}

void require_entry_frame(cPassThruDevice* owner, const char* what, uint64_t length)
{
    if (!fits_entry_frame(length))
        j2534_fail(ERR_INVALID_MSG,
                   boost::format("%s entry of %d bytes exceeds the %d bytes of one frame") % what % length %
                       kEntryFrameMax,
                   owner);
}

void cPassThruChannel::quarn_validate_pmsg_typical(const validate_t& limits, const PASSTHRU_MSG& msg) const
{
    if (msg.ProtocolID != limits.protocolId)
        j2534_fail_capturable(ERR_MSG_PROTOCOL_ID,
                              boost::format("ProtocolID must equal %s (was %s)") % limits.protocolId % msg.ProtocolID,
                              owner);
    if (msg.DataSize < limits.minDataSize || msg.DataSize > limits.maxDataSize)
        j2534_fail_capturable(ERR_INVALID_MSG,
                              boost::format("DataSize must be between %d and %d (was %ld)") % limits.minDataSize %
                                  limits.maxDataSize % msg.DataSize,
                              owner);
    // Stays 0 in other device modes, which therefore accept all flags. With 0x100 allowed and
    // TxFlags 0x01000140, strict mode finds 0x01000040 bad, while the low-24 mode ignores the top
    // byte and finds 0x40.
    uint32_t bad = 0;
    if (owner->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1)
        bad = msg.TxFlags & ~limits.allowedTxFlags;
    else if (owner->mode == cPassThruDevice::DEVICE_MODE_LOW24_TXFLAGS)
        bad = msg.TxFlags & 0x00FFFFFFu & ~limits.allowedTxFlags;
    if (bad != 0)
        j2534_fail_capturable(ERR_INVALID_MSG,
                              boost::format("Only TxFlags %08x are permitted (bad flags were %08x)") %
                                  limits.allowedTxFlags % bad,
                              owner);
}

void cPassThruChannel::enforce_ioctl_values(uint32_t Parameter, uint32_t Value, uint32_t count, const uint32_t* list)
{
    if (check_values(Value, count, list))
        return;
    std::ostringstream text;
    text << Parameter << "=" << Value << " invalid. Acceptable values: ";
    for (uint32_t i = 0; i < count; ++i) {
        // Entries 0, 1, 2 read "0, 1, and 2"; a list of two also gets the comma, "0, and 1".
        if (i > 0)
            text << (i + 1 == count ? ", and " : ", ");
        text << list[i];
    }
    j2534_fail(ERR_INVALID_IOCTL_VALUE, text.str(), owner);
}

void cPassThruChannel::enforce_ioctl_minmax(uint32_t Parameter, uint32_t Value, unsigned long min, unsigned long max)
{
    if (check_minmax(Value, static_cast<uint32_t>(min), static_cast<uint32_t>(max)))
        return;
    std::ostringstream text;
    text << Parameter << "=" << Value << " invalid. Must be between " << min << " and " << max;
    j2534_fail(ERR_INVALID_IOCTL_VALUE, text.str(), owner);
}
