#include "pt_chan_can.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include <boost/format.hpp>

#include "pt_chan_checks.h"
#include "pt_chan_config_params.h"
#include "pt_error.h"
#include "pt_indications.h"
#include "pt_rates.h"

namespace {

constexpr uint32_t kCanConnectFlags = CAN_29BIT_ID | CAN_ID_BOTH | ZR_SNIFF_MODE | ZR_CAN_RESTART_DISABLE;
// A sent message holds at least the four ID bytes and at most eight data bytes after them, 4 + 8 =
// 12. Filters may be as short as one byte.
constexpr uint32_t kMsgMinDataSize = 4;
constexpr uint32_t kMsgMaxDataSize = 12;
constexpr uint32_t kFilterMinDataSize = 1;
// A 29-bit sleep trigger can match the ID alone; an 11-bit one can also match two data bytes, 4 +
// 2 = 6.
constexpr uint32_t kTriggerMax29 = 4;
constexpr uint32_t kTriggerMax11 = 6;

constexpr uint32_t kHsMask = CAN_29BIT_ID;
constexpr uint32_t kSwMask = CAN_29BIT_ID | SW_CAN_HV_RX;
constexpr uint32_t kFtMask = CAN_29BIT_ID | 0x20000;
constexpr uint32_t kHsTxFlags = CAN_29BIT_ID;
// Single-wire channels also accept the high-voltage flag on transmit. Filters and triggers use
// kFilterTxFlags, which leaves it out.
constexpr uint32_t kSwTxFlags = CAN_29BIT_ID | SW_CAN_HV_TX;
constexpr uint32_t kFtTxFlags = CAN_29BIT_ID;
constexpr uint32_t kFilterTxFlags = CAN_29BIT_ID;

// The texts are filled in by position, so their order must follow the members of sIdTexts. Sleep
// triggers use them too; sending uses kSendTexts.
constexpr sIdTexts kFilterTexts = {
    "Channel opened for 29-bit-only, cannot create an 11-bit filter",
    "Channel opened for 11-bit-only, cannot create a 29-bit filter",
    "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN filter",
    "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN filter",
};

// In strict J2534-1 mode these replace the unchecked entry for BIT_SAMPLE_POINT in the table
// below.
constexpr uint32_t kStrictSamplePoints[] = {68, 80};

// The columns are parameter, device parameter, kind of check, min, max and value list. For a list
// row, min holds the number of values: the 2 beside kOffOn is a count, not a lower bound. Rows
// marked any are passed on unchecked, apart from the strict-mode sample point.
const sConfigParam kCanParams[] = {
    {BIT_SAMPLE_POINT, paramBitSamplePoint, sConfigParam::any, 0, 0, nullptr},
    {SYNC_JUMP_WIDTH, paramSyncJumpWidth, sConfigParam::range, 0, 100, nullptr},
    {ZR_PULLUP_VALUE, paramPullup, sConfigParam::list, 2, 0, kOffOn},
    {ZR_PARAM_CAN_ERROR_MASK, paramCanErrorMask, sConfigParam::any, 0, 0, nullptr},
    {ZR_PARAM_CAN_WARN_LIMIT, paramCanWarnLimit, sConfigParam::range, 1, 255, nullptr},
    {ZR_PARAM_AUTO_BUS_RESTART, paramAutoBusRestart, sConfigParam::list, 2, 0, kOffOn},
    {ZR_PARAM_BUSFAULT_MSG_DISCARD, paramBusfaultMsgDiscard, sConfigParam::range, 0, 65535, nullptr},
};

// SW_CAN_RES_SWITCH writes the same device parameter as ZR_PULLUP_VALUE above, so on a single-wire
// channel the last one set wins and reading either returns that value.
const sConfigParam kSingleWireParams[] = {
    {SW_CAN_SPEEDCHANGE_ENABLE, paramSwCanSpeedchangeEnable, sConfigParam::list, 2, 0, kOffOn},
    {SW_CAN_RES_SWITCH, paramPullup, sConfigParam::list, 3, 0, kResistorSwitch},
};

// Returns a reference, so an unknown parameter must end in j2534_fail; the dereference relies on
// that call not returning.
const sConfigParam& can_param(cPassThruDevice* owner, e_ioctl_config parameter)
{
    const sConfigParam* entry = find_param(kCanParams, parameter);
    if (!entry)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    return *entry;
}

// Only a channel with a pin-switched resource has J1962_PINS.
void require_pins_protocol(cPassThruDevice* owner, protocol_id_t protocolId)
{
    if (protocolId != CAN_PS && protocolId != SW_CAN_PS && protocolId != FT_CAN_PS)
        j2534_fail(ERR_FAILED, "J1962_PINS only valid for *_PS ProtocolIDs", owner);
}

// The error number that each CAN-controller indication reports in Data[3].
bool error_number(uint32_t code, uint8_t& number)
{
    // Indexed by the distance from kCanEventFirst, so the order must follow the indication codes:
    // kCanEventFirst + 2 gives 4. The bus-fault discard is handled apart, as 8.
    static const uint8_t kEvents[kCanEventLast - kCanEventFirst + 1] = {7, 6, 4, 5, 2, 3, 0, 1};
    if (code == iMsgDiscardedBusFault) {
        number = 8;
        return true;
    }
    // Keeps the index inside the table. On false, number is left unwritten, so callers must test
    // the result first.
    if (code < kCanEventFirst || code > kCanEventLast)
        return false;
    number = kEvents[code - kCanEventFirst];
    return true;
}

} // namespace

// The concrete channel classes initialize the virtual base cPassThruChannel themselves, so only
// the protocol, and the address if there is one, passes through here.
cCAN::cCAN(protocol_id_t ProtocolID) : cPassThruChannelNormal(ProtocolID) {}

cCAN::cCAN(protocol_id_t ProtocolID, quarn_address address_) : cPassThruChannelNormal(ProtocolID, address_) {}

cCAN::~cCAN() = default;

void cCAN::require_can_flags() const
{
    if ((connectFlags & ~kCanConnectFlags) != 0)
        j2534_fail(ERR_INVALID_FLAGS, "CAN_ID_BOTH and CAN_29BIT_ID are the only valid ConnectFlags", owner);
}

// The concrete constructors call this from their bodies, when the object already has its final
// type, so valid_baudrate consults that class's own rates. Calling it from a cCAN constructor
// would come too early. The code argument lets a bad ioctl value be reported differently from a
// bad connect rate.
void cCAN::require_rate(unsigned long rate, long code) const
{
    if (!valid_baudrate(rate))
        j2534_fail(code, boost::format("Invalid baudrate %d") % rate, owner);
}

void cCAN::quarn_validate_pmsg_for_write_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const
{
    // The size check comes first so that the ID rules find all four ID bytes. width_rule then
    // compares the message's ID width with the ConnectFlags, and range_rule checks the ID value
    // itself.
    quarn_validate_pmsg_typical({kMsgMinDataSize, kMsgMaxDataSize, protocolId, allowedTxFlags}, msg);
    width_rule(owner, connectFlags, msg, kSendTexts);
    range_rule(owner, msg, kSendTexts);
}

void cCAN::quarn_validate_pmsg_for_periodic_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const
{
    // A periodic message must pass exactly the checks of a single write. The qualified name keeps
    // the call on this class's version.
    cCAN::quarn_validate_pmsg_for_write_with_flags(msg, allowedTxFlags);
}

void cCAN::quarn_validate_pmsgsetup_for_repeat_with_flags(const REPEAT_MSG_SETUP& setup, uint32_t, uint32_t) const
{
    // The ID rules of a repeat setup depend on the ConnectFlags, for example on whether the
    // channel was opened for one ID width.
    repeat_id_rules(owner, connectFlags, setup);
}

void cCAN::quarn_validate_pmsg_for_filter_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                    uint32_t allowedTxFlags) const
{
    const validate_t limits{kFilterMinDataSize, kMsgMaxDataSize, protocolId, allowedTxFlags};
    quarn_validate_pmsg_typical(limits, pattern);
    quarn_validate_pmsg_typical(limits, mask);
    // Mask and pattern must agree in shape before the ID rules run, because those rules look at
    // the pattern alone. The ID range is not applied to the mask.
    require_same_shape(owner, mask, pattern);
    width_rule(owner, connectFlags, pattern, kFilterTexts);
    range_rule(owner, pattern, kFilterTexts);
}

void cCAN::quarn_validate_pmsg_for_sleep_trigger_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                          uint32_t allowedTxFlags) const
{
    // The shape comparison comes first here, because the size limit is chosen from the pattern's
    // ID width and then applied to the mask as well.
    require_same_shape(owner, mask, pattern);
    // For example, a 5-byte trigger is accepted with an 11-bit pattern, limit 6, but refused with
    // a 29-bit one, limit 4.
    const validate_t limits{kFilterMinDataSize, is_29bit(pattern) ? kTriggerMax29 : kTriggerMax11, protocolId,
                            allowedTxFlags};
    quarn_validate_pmsg_typical(limits, pattern);
    quarn_validate_pmsg_typical(limits, mask);
    width_rule(owner, connectFlags, pattern, kFilterTexts);
    range_rule(owner, pattern, kFilterTexts);
}

void cCAN::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    // These three need more than a table row: the rate has its own check, loopback stays in the
    // channel, and the pins depend on the protocol. The rest is looked up in kCanParams.
    switch (parameter) {
    case DATA_RATE:
        // Raised as ERR_INVALID_IOCTL_VALUE, since here the bad rate is a parameter value and not
        // a connect argument.
        require_rate(value, ERR_INVALID_IOCTL_VALUE);
        cPassThruChannelNormal::quarn_set_param(paramDataRate, value);
        return;
    case LOOPBACK:
        enforce_ioctl_values(parameter, value, 2, kOffOn);
        // Kept in this object and not sent to the device; quarn_getvalue answers from the same
        // field.
        loopbackEnabled = value != 0;
        return;
    case J1962_PINS:
        require_pins_protocol(owner, protocolId);
        cPassThruChannelNormal::quarn_setvalue(parameter, value);
        return;
    default:
        break;
    }
    const sConfigParam& entry = can_param(owner, parameter);
    // The strict test must precede the check kinds: the table marks the sample point as any, so in
    // the other modes its value goes through unchecked.
    if (entry.parameter == BIT_SAMPLE_POINT && owner->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1)
        enforce_ioctl_values(parameter, value, 2, kStrictSamplePoints);
    else if (entry.check == sConfigParam::list)
        enforce_ioctl_values(parameter, value, entry.min, entry.values);
    else if (entry.check == sConfigParam::range)
        enforce_ioctl_minmax(parameter, value, entry.min, entry.max);
    // Reached once the value has passed its check, so a refused value leaves the device parameter
    // unchanged.
    cPassThruChannelNormal::quarn_set_param(entry.deviceParam, value);
}

void cCAN::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    switch (parameter) {
    case DATA_RATE:
        cPassThruChannelNormal::quarn_get_param(paramDataRate, value);
        return;
    case LOOPBACK:
        value = loopbackEnabled ? 1 : 0;
        return;
    case J1962_PINS:
        require_pins_protocol(owner, protocolId);
        cPassThruChannelNormal::quarn_getvalue(parameter, value);
        return;
    default:
        break;
    }
    // Reading needs no value check, but an unknown parameter still fails inside can_param.
    cPassThruChannelNormal::quarn_get_param(can_param(owner, parameter).deviceParam, value);
}

bool queue_can_error_indication(cVFrameFIFO_ptmsg& queue, const inbound_indication_t& indication,
                                protocol_id_t ProtocolID)
{
    uint8_t number;
    if (!error_number(indication.code, number))
        return false;
    PASSTHRU_MSG msg{};
    msg.ProtocolID = ProtocolID;
    msg.RxStatus = ZR_ERROR_INDICATION;
    msg.Timestamp = indication.timestamp;
    msg.DataSize = 4;
    msg.Data[1] = 0x10;
    msg.Data[3] = number;
    // Two of the controller's events carry three bytes of detail.
    if (const std::optional<can_event_detail_t> detail = decode_can_event_detail(indication)) {
        memcpy(msg.Data + 5, detail->data(), detail->size());
        msg.DataSize = 8;
    }
    queue.data_accept(&msg);
    return true;
}

void cCAN::indication_accept(const inbound_indication_t& indication)
{
    // Controller errors end here as messages in the queue; the base sees just the indications that
    // were not queued.
    if (!queue_can_error_indication(messageBuf, indication, protocolId))
        cPassThruChannel::indication_accept(indication);
}

// Supplies the channel's resource address, which the normal channel holds and the base's version
// takes as an argument.
void cCAN::quarn_can_bus_on() { cPassThruChannel::quarn_can_bus_on(cPassThruChannelNormal::address); }

// ---- cHSCAN

cHSCAN::cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
               unsigned long rate)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate), cCAN(ProtocolID)
{
    // No address is given and no connect is made here: a CAN_PS channel gets its resource later,
    // through J1962_PINS. The rate and flags are still checked now, so a bad connect fails at
    // once.
    assert(ProtocolID == CAN_PS && "ProtocolID == CAN_PS");
    require_rate(rate);
    require_can_flags();
}

cHSCAN::cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
               unsigned long rate, quarn_address address_, const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate, pins_), cCAN(ProtocolID, address_)
{
    // Both checks must stay ahead of quarn_connect, so that a bad rate or flag is refused before
    // the firmware opens anything.
    require_rate(rate);
    require_can_flags();
    quarn_connect(address_, ConnectFlags, rate, pins_);
}

cHSCAN::cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags)
    : cPassThruChannel(device, ChannelID, ConnectFlags), cCAN(ProtocolID)
{
    // This form receives no rate, so there is none to check; the flags still are.
    assert(ProtocolID == CAN_PS && "ProtocolID == CAN_PS");
    require_can_flags();
}

cHSCAN::cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
               quarn_address address_, const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, pins_), cCAN(ProtocolID, address_)
{
    // Uses quarn_reconnect, which takes no rate, in place of quarn_connect. The flags are checked
    // before it, as in the connecting constructor.
    require_can_flags();
    quarn_reconnect(address_, ConnectFlags, pins_);
}

cHSCAN::~cHSCAN() = default;

// The one rate check of the three classes that depends on the device mode: strict J2534-1 is
// passed on to valid_high_speed_rate. Being static, it can be asked before a channel exists.
bool cHSCAN::valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate)
{
    return valid_high_speed_rate(mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1, rate);
}

// Fills in the mode from the owning device, so it must not run before the base holds owner.
bool cHSCAN::valid_baudrate(unsigned long rate) const { return valid_baudrate(owner->mode, rate); }

void cHSCAN::quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const
{
    // Each check below differs from those of the other two classes in the TxFlags it passes; the
    // rules themselves live in cCAN.
    cCAN::quarn_validate_pmsg_for_write_with_flags(msg, kHsTxFlags);
}

void cHSCAN::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const
{
    cCAN::quarn_validate_pmsg_for_periodic_with_flags(msg, kHsTxFlags);
}

void cHSCAN::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const
{
    cCAN::quarn_validate_pmsgsetup_for_repeat_with_flags(setup, kHsTxFlags, kFilterTxFlags);
}

void cHSCAN::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    cCAN::quarn_validate_pmsg_for_sleep_trigger_with_flags(mask, pattern, kFilterTxFlags);
}

uint32_t cHSCAN::maskForRxStatus() const { return kHsMask; }

void cHSCAN::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    cCAN::quarn_validate_pmsg_for_filter_with_flags(mask, pattern, kFilterTxFlags);
}

// ---- cSWCAN

cSWCAN::cSWCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
               unsigned long rate)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate), cCAN(ProtocolID)
{
    // The assert guards against a wrong caller in debug builds, while the rate and flag checks
    // report errors to the application.
    assert(ProtocolID == SW_CAN_PS && "ProtocolID == SW_CAN_PS");
    require_rate(rate);
    require_can_flags();
}

cSWCAN::cSWCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags)
    : cPassThruChannel(device, ChannelID, ConnectFlags), cCAN(ProtocolID)
{
    assert(ProtocolID == SW_CAN_PS && "ProtocolID == SW_CAN_PS");
    require_can_flags();
}

cSWCAN::~cSWCAN() = default;

void cSWCAN::indication_accept(const inbound_indication_t& indication)
{
    if (indication.code != iSingleWireChangeHS && indication.code != iSingleWireChangeNS) {
        cPassThruChannel::indication_accept(indication);
        return;
    }
    // A speed change reaches the reader as a message without data: the zeroed DataSize stays 0 and
    // RxStatus tells the new speed.
    PASSTHRU_MSG msg{};
    msg.ProtocolID = protocolId;
    // The test above let just two codes through, so anything other than iSingleWireChangeHS is
    // iSingleWireChangeNS here.
    msg.RxStatus = indication.code == iSingleWireChangeHS ? SW_CAN_HS_RX : SW_CAN_NS_RX;
    msg.Timestamp = indication.timestamp;
    messageBuf.data_accept(&msg);
}

// The mode is ignored. The same table also judges SW_CAN_HS_DATA_RATE, which is checked through
// require_rate.
bool cSWCAN::valid_baudrate(cPassThruDevice::DEVICE_MODE, unsigned long rate)
{
    return rate_in_table(rate, kSingleWireRates);
}

bool cSWCAN::valid_baudrate(unsigned long rate) const { return valid_baudrate(owner->mode, rate); }

void cSWCAN::quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const
{
    // kSwTxFlags permits SW_CAN_HV_TX, which the high-speed and fault-tolerant channels do not
    // list.
    cCAN::quarn_validate_pmsg_for_write_with_flags(msg, kSwTxFlags);
}

void cSWCAN::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const
{
    cCAN::quarn_validate_pmsg_for_periodic_with_flags(msg, kSwTxFlags);
}

void cSWCAN::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const
{
    cCAN::quarn_validate_pmsgsetup_for_repeat_with_flags(setup, kSwTxFlags, kFilterTxFlags);
}

void cSWCAN::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    cCAN::quarn_validate_pmsg_for_sleep_trigger_with_flags(mask, pattern, kFilterTxFlags);
}

// Adds the high-voltage receive flag to the 29-bit flag used by the high-speed channel.
uint32_t cSWCAN::maskForRxStatus() const { return kSwMask; }

void cSWCAN::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    // Filters get the narrower kFilterTxFlags, so the high-voltage flag allowed on sends is not
    // among those allowed on a filter.
    cCAN::quarn_validate_pmsg_for_filter_with_flags(mask, pattern, kFilterTxFlags);
}

void cSWCAN::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    // Lookup runs from the particular to the general: the high-speed rate, then the single-wire
    // table, then cCAN for everything else, including its failure for unknown parameters.
    if (parameter == SW_CAN_HS_DATA_RATE) {
        require_rate(value, ERR_INVALID_IOCTL_VALUE);
        cPassThruChannelNormal::quarn_set_param(paramSwCanHsDataRate, value);
        return;
    }
    const sConfigParam* entry = find_param(kSingleWireParams, parameter);
    if (!entry) {
        cCAN::quarn_setvalue(parameter, value);
        return;
    }
    // Both single-wire rows are lists, so min is taken as the count without looking at the check
    // kind. A range row added to that table would need a branch here.
    enforce_ioctl_values(parameter, value, entry->min, entry->values);
    cPassThruChannelNormal::quarn_set_param(entry->deviceParam, value);
}

void cSWCAN::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    // Follows the same order as quarn_setvalue, so each parameter is read from the device
    // parameter it was written to.
    if (parameter == SW_CAN_HS_DATA_RATE) {
        cPassThruChannelNormal::quarn_get_param(paramSwCanHsDataRate, value);
        return;
    }
    const sConfigParam* entry = find_param(kSingleWireParams, parameter);
    if (!entry) {
        cCAN::quarn_getvalue(parameter, value);
        return;
    }
    cPassThruChannelNormal::quarn_get_param(entry->deviceParam, value);
}

// ---- cFTCAN

cFTCAN::cFTCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
               unsigned long rate)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate), cCAN(ProtocolID)
{
    assert(ProtocolID == FT_CAN_PS && "ProtocolID == FT_CAN_PS");
    // As in the other constructors, the rate is tested before the flags, so a connect with both
    // wrong reports the rate.
    require_rate(rate);
    require_can_flags();
}

cFTCAN::cFTCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags)
    : cPassThruChannel(device, ChannelID, ConnectFlags), cCAN(ProtocolID)
{
    // Like the other forms without a rate, this one checks the flags alone.
    assert(ProtocolID == FT_CAN_PS && "ProtocolID == FT_CAN_PS");
    require_can_flags();
}

cFTCAN::~cFTCAN() = default;

// The mode is ignored here too: fault-tolerant rates come from one table.
bool cFTCAN::valid_baudrate(cPassThruDevice::DEVICE_MODE, unsigned long rate)
{
    return rate_in_table(rate, kFaultTolerantRates);
}

bool cFTCAN::valid_baudrate(unsigned long rate) const { return valid_baudrate(owner->mode, rate); }

void cFTCAN::quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const
{
    // kFtTxFlags allows the same single flag as the high-speed set but is a constant of its own,
    // so either can change without the other.
    cCAN::quarn_validate_pmsg_for_write_with_flags(msg, kFtTxFlags);
}

void cFTCAN::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const
{
    cCAN::quarn_validate_pmsg_for_periodic_with_flags(msg, kFtTxFlags);
}

void cFTCAN::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const
{
    cCAN::quarn_validate_pmsgsetup_for_repeat_with_flags(setup, kFtTxFlags, kFilterTxFlags);
}

void cFTCAN::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    cCAN::quarn_validate_pmsg_for_sleep_trigger_with_flags(mask, pattern, kFilterTxFlags);
}

uint32_t cFTCAN::maskForRxStatus() const { return kFtMask; }

void cFTCAN::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    // The mask goes first in this call, while cCAN tests the pattern first, so when both are bad
    // the pattern's error is reported.
    cCAN::quarn_validate_pmsg_for_filter_with_flags(mask, pattern, kFilterTxFlags);
}
