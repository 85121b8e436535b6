// The ISO 15765 channel classes: construction (the CAN twin of the ISO resource, rate, flags, the
// open at the ISO address), identity by the ISO part, both addresses in the device's map, the
// rates and RxStatus bits of each transceiver, and the class forms of the message checks.
#include <boost/format.hpp>

#include "pt_allocation.h"
#include "pt_chan_checks.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_rates.h"

namespace {

// Builds the three ISO 15765 channel types on cMixedCAN and decides which of its two parts handles
// a call. A concrete constructor sets up the shared base and both parts, then construct checks the
// settings and opens the resource if pins were given. Received records go to the flow-control
// filters first and, depending on mixedFormat, on to the CAN part. Message checks go through the
// ProtocolID rule first, then to the ISO or CAN rule with the TxFlags of the transceiver. The
// device's address map leads to the same channel from either address.
constexpr uint32_t kHsMask = CAN_29BIT_ID;
constexpr uint32_t kSwMask = CAN_29BIT_ID | SW_CAN_HV_RX;
constexpr uint32_t kFtMask = CAN_29BIT_ID | 0x20000;

constexpr uint32_t kIsoFlags = ISO15765_ADDR_TYPE | CAN_29BIT_ID;
// Padding is allowed on what is sent and on flow control. Pattern sets use kIsoFlags, without it.
constexpr uint32_t kIsoPadFlags = kIsoFlags | ISO15765_FRAME_PAD;
constexpr uint32_t kSwIsoPadFlags = kIsoPadFlags | SW_CAN_HV_TX;

// TxFlags allowed by check: ISO write, CAN write, ISO pattern, CAN pattern, ISO flow control.
constexpr cMixedCAN::sTxFlags kHighSpeedFlags{kIsoPadFlags, CAN_29BIT_ID, kIsoFlags, CAN_29BIT_ID, kIsoPadFlags};
// Differs from the high-speed set only by SW_CAN_HV_TX on the writes and on flow control. The
// pattern entries leave it out, but the three-message filter check adds it to isoPattern whenever
// isoWrite has it, so a single-wire filter's mask and pattern may carry it.
constexpr cMixedCAN::sTxFlags kSingleWireFlags{kSwIsoPadFlags, CAN_29BIT_ID | SW_CAN_HV_TX, kIsoFlags,
                                               CAN_29BIT_ID, kSwIsoPadFlags};

void enter_address(cPassThruDevice& device, const quarn_address& address, cPassThruChannel* channel)
{
    // A channel without a resource has nothing to be found by. Entering it would put every such
    // channel under the same key.
    if (cQuarnAddress(address) == kNoAddress)
        return;
    // The map is its own lock. The removing flag is read while it is held, so a removal cannot
    // slip in between the test and the emplace. An address that is already in the map keeps its
    // present channel, because emplace does not overwrite.
    held_lock<Lock> guard(device.channelsByAddress);
    // A channel being removed was taken out under this lock, and must not come back.
    if (!channel->removing)
        device.channelsByAddress.emplace(address, channel);
}

} // namespace

// ---- cPassThruChannelISO

cPassThruChannelISO::cPassThruChannelISO(protocol_id_t ProtocolID) : cPassThruChannelISO(ProtocolID, kNoAddress) {}

// cPassThruChannel is a virtual base, so the concrete class initialises it, not this constructor.
cPassThruChannelISO::cPassThruChannelISO(protocol_id_t ProtocolID, quarn_address address_)
    : protocolId(ProtocolID), address(address_)
{
}

cPassThruChannelISO::~cPassThruChannelISO() = default;

bool cPassThruChannelISO::quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                                             PASSTHRU_MSG& msg) const
{
    return periodicMsgs.copy_of_handle(indication.handle, &cPeriodicMessage::msg, msg);
}

// ---- cMixedCAN

cMixedCAN::cMixedCAN(cPassThruDevice*, protocol_id_t isoProtocolID, protocol_id_t canProtocolID)
    : cPassThruChannelISO(isoProtocolID), cCAN(canProtocolID)
{
}

cMixedCAN::cMixedCAN(cPassThruDevice* device, protocol_id_t isoProtocolID, protocol_id_t canProtocolID,
                     quarn_address address_)
    : cPassThruChannelISO(isoProtocolID, address_), cCAN(canProtocolID)
{
    // The CAN part is built without an address, and gets it here once the lookup succeeds. This
    // happens before the concrete constructor calls construct, so both addresses are known when
    // the resource is opened. An ISO address without a CAN twin fails the construction with
    // ERR_FAILED.
    quarn_address twin;
    if (!quarn_get_resource(*device, address_, twin))
        j2534_fail(ERR_FAILED, "No matching CAN channel defined for ISO15765", device);
    cCAN::address = twin;
}

cMixedCAN::~cMixedCAN() = default;

// A null rate means a reconnect, and null pins mean that there is no resource to open yet. It is
// called from the body of the concrete constructor because virtual calls reach that class's
// overrides only from there on; during cMixedCAN's own constructor valid_baudrate would still be
// pure.
void cMixedCAN::construct(const unsigned long* rate, const quarn_pins_t* pins_)
{
    // The rate and the flags are checked before the open, so a bad value fails without the device
    // having been asked for the resource. A reconnect brings no rate and skips the first check.
    if (rate != nullptr)
        require_rate(*rate);
    require_can_flags();
    if (pins_ == nullptr)
        return;
    if (rate != nullptr)
        quarn_connect(iso_address(), connectFlags, *rate, *pins_);
    else
        quarn_reconnect(iso_address(), connectFlags, *pins_);
}

// Only the ISO address counts. A channel waiting for J1962_PINS has kNoAddress there and reports
// itself as not open.
bool cMixedCAN::isOpen() const { return cQuarnAddress(iso_address()) != kNoAddress; }

// A query with the CAN address returns false, although the device's address map leads to this
// channel from that address too.
bool cMixedCAN::isSameAddress(const quarn_address& other) const
{
    return cQuarnAddress(iso_address()) == cQuarnAddress(other);
}

// Compares with the ISO protocol alone. The CAN protocol is accepted in messages when mixedFormat
// permits it, but it does not identify the channel.
bool cMixedCAN::isSameProtocolID(uint32_t ProtocolID) const { return iso_protocol() == ProtocolID; }

protocol_id_t cMixedCAN::getProtocolIDSpecial() const { return iso_protocol(); }

// Two critical sections: a reader that looks a frame up meanwhile finds either address or none.
void cMixedCAN::addYourselfToDeviceByAddressList()
{
    // Both parts share one virtual cPassThruChannel base, so the conversion is unambiguous and
    // both map entries hold the same pointer.
    cPassThruChannel* self = this;
    enter_address(*owner, can_address(), self);
    enter_address(*owner, iso_address(), self);
}

// Both entries name this channel; an entry of another channel on either address stays.
void cMixedCAN::removeYourselfFromDeviceByAddressList() { cPassThruChannelNormal::removeYourselfFromDeviceByAddressList(); }

bool cMixedCAN::quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                                   PASSTHRU_MSG& msg) const
{
    // Frames of the LIN serial link name their resource as the host address.
    for (const cQuarnAddress from : {cQuarnAddress(indication.i.h.device_address),
                                     cQuarnAddress(indication.i.h.host_address)}) {
        // Handles are looked up in the part whose address the indication names, since each part
        // keeps its own periodic messages. The device address is tried against both parts before
        // the host address is considered.
        if (from == cQuarnAddress(can_address()))
            return cPassThruChannelNormal::quarn_get_pmsg_for_periodic_txdone(indication, msg);
        if (from == cQuarnAddress(iso_address()))
            return cPassThruChannelISO::quarn_get_pmsg_for_periodic_txdone(indication, msg);
    }
    // Neither address belongs to this channel, so msg is left untouched.
    return false;
}

void cMixedCAN::data_accept(const j2534_struct_t& record)
{
    // This runs in every mode, and before the mode is looked at, because reassembly must see each
    // record even when raw CAN frames are not wanted.
    const bool filtered = flowcontrol_accept(record);
    // One read of the atomic serves both comparisons, so a change by another thread cannot mix two
    // modes within one record. For a record that a filter claims, ON delivers nothing to the CAN
    // part and ALL_FRAMES delivers it there as well. For an unclaimed record both deliver it, and
    // OFF drops it.
    const uint32_t format = mixedFormat;
    if (format == CAN_MIXED_FORMAT_ALL_FRAMES || (format == CAN_MIXED_FORMAT_ON && !filtered))
        cPassThruChannelNormal::data_accept(record);
}

void cMixedCAN::quarn_validate_protocol_id_for_pmsg(const PASSTHRU_MSG& msg) const
{
    // With mixed format off the CAN protocol is refused as well, so raw CAN messages cannot be
    // sent or armed until the mode is changed.
    if (mixedFormat == CAN_MIXED_FORMAT_OFF) {
        if (msg.ProtocolID != iso_protocol())
            j2534_fail_capturable(ERR_MSG_PROTOCOL_ID, boost::format("ProtocolID must equal %s") % iso_protocol(),
                                  owner);
        return;
    }
    if (msg.ProtocolID != iso_protocol() && msg.ProtocolID != can_protocol())
        j2534_fail_capturable(ERR_MSG_PROTOCOL_ID,
                              boost::format("ProtocolID must equal %s or %s") % iso_protocol() % can_protocol(), owner);
}

void cMixedCAN::validate_write(const PASSTHRU_MSG& msg, const sTxFlags& flags) const
{
    // Must come first: is_iso only separates ISO from everything else, so the else branch relies
    // on unknown protocols having been refused here.
    quarn_validate_protocol_id_for_pmsg(msg);
    if (is_iso(msg.ProtocolID))
        cPassThruChannelISO::quarn_validate_pmsg_for_write_with_flags(msg, flags.isoWrite);
    else
        cCAN::quarn_validate_pmsg_for_write_with_flags(msg, flags.canWrite);
}

void cMixedCAN::validate_periodic(const PASSTHRU_MSG& msg, const sTxFlags& flags) const
{
    quarn_validate_protocol_id_for_pmsg(msg);
    // A periodic message is something sent, so it takes the write flags; there is no separate set
    // for it.
    if (is_iso(msg.ProtocolID))
        cPassThruChannelISO::quarn_validate_pmsg_for_periodic_with_flags(msg, flags.isoWrite);
    else
        cCAN::quarn_validate_pmsg_for_periodic_with_flags(msg, flags.canWrite);
}

void cMixedCAN::validate_repeat(const REPEAT_MSG_SETUP& setup, const sTxFlags& flags) const
{
    // The protocol of the message to send picks the rule for all three. On the ISO side the
    // pattern and mask are then held to the ISO protocol through their own limits.
    quarn_validate_protocol_id_for_pmsg(setup.RepeatMsgData[0]);
    if (is_iso(setup.RepeatMsgData[0].ProtocolID))
        cPassThruChannelISO::quarn_validate_pmsgsetup_for_repeat_with_flags(setup, flags.isoWrite, flags.isoPattern);
    else
        cCAN::quarn_validate_pmsgsetup_for_repeat_with_flags(setup, flags.canWrite, flags.canPattern);
}

void cMixedCAN::validate_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    quarn_validate_protocol_id_for_pmsg(mask);
    quarn_validate_protocol_id_for_pmsg(pattern);
    // One rule is chosen for the pair from the pattern's protocol, so the two must agree. With
    // mixed format on, an ISO mask and a CAN pattern each pass the test above and are stopped
    // here. With it off, both are already ISO.
    if (mask.ProtocolID != pattern.ProtocolID)
        j2534_fail_capturable(
            ERR_INVALID_MSG,
            boost::format("pMaskMsg->ProtocolID (%s) and pPatternMsg->ProtocolID (%s) must be equal") %
                mask.ProtocolID % pattern.ProtocolID,
            owner);
    // The flags are named directly instead of coming from sTxFlags, because triggers allow the
    // same ones on all three transceivers.
    if (is_iso(pattern.ProtocolID))
        cPassThruChannelISO::quarn_validate_pmsg_for_sleep_trigger_with_flags(mask, pattern, kIsoFlags);
    else
        cCAN::quarn_validate_pmsg_for_sleep_trigger_with_flags(mask, pattern, CAN_29BIT_ID);
}

// ---- the concrete classes

#define ISO15765_CLASS_CONSTRUCTORS(Class)                                                                        \
    Class::Class(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,                        \
                 protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate)                    \
        : cPassThruChannel(device, ChannelID, ConnectFlags, rate), cMixedCAN(device, isoProtocolID, canProtocolID) \
    {                                                                                                             \
        construct(&rate, nullptr);                                                                                \
    }                                                                                                             \
    Class::Class(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,                        \
                 protocol_id_t canProtocolID, connect_flag_t ConnectFlags)                                        \
        : cPassThruChannel(device, ChannelID, ConnectFlags), cMixedCAN(device, isoProtocolID, canProtocolID)       \
    {                                                                                                             \
        construct(nullptr, nullptr);                                                                              \
    }                                                                                                             \
    Class::~Class() = default;                                                                                    \
    bool Class::valid_baudrate(unsigned long rate) const { return valid_baudrate(owner->mode, rate); }

// These two constructors per class pass null pins, so the channel starts without a resource. The
// concrete class names cPassThruChannel in its initialisers because it is the one that builds the
// virtual base. The one-argument valid_baudrate adds the device's mode and calls the static form.
ISO15765_CLASS_CONSTRUCTORS(cHSISO15765)
ISO15765_CLASS_CONSTRUCTORS(cSWISO15765)
ISO15765_CLASS_CONSTRUCTORS(cFTISO15765)

// The TxFlags of each check by transceiver; the fault-tolerant transceiver has those of high speed.
#define ISO15765_CLASS_CHECKS(Class, flags)                                                                       \
    void Class::quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const { validate_write(msg, flags); }     \
    void Class::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const { validate_periodic(msg, flags); } \
    void Class::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const                          \
    {                                                                                                             \
        validate_repeat(setup, flags);                                                                            \
    }                                                                                                             \
    void Class::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const \
    {                                                                                                             \
        validate_sleep_trigger(mask, pattern);                                                                    \
    }                                                                                                             \
    void Class::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,             \
                                               const PASSTHRU_MSG& flowControl) const                             \
    {                                                                                                             \
        cPassThruChannelISO::quarn_validate_pmsg_for_filter_with_flags(mask, pattern, flowControl, flags.isoFlowControl,      \
                                                            flags.isoPattern | (flags.isoWrite & SW_CAN_HV_TX));   \
    }                                                                                                             \
    void Class::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const       \
    {                                                                                                             \
        cCAN::quarn_validate_pmsg_for_filter_with_flags(mask, pattern, CAN_29BIT_ID);                                        \
    }

ISO15765_CLASS_CHECKS(cHSISO15765, kHighSpeedFlags)
ISO15765_CLASS_CHECKS(cSWISO15765, kSingleWireFlags)
ISO15765_CLASS_CHECKS(cFTISO15765, kHighSpeedFlags)

cHSISO15765::cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                         protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate,
                         quarn_address address_, const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate, pins_),
      cMixedCAN(device, isoProtocolID, canProtocolID, address_)
{
    // With both pointers set, construct checks the rate and the flags and then connects at the ISO
    // address at once.
    construct(&rate, &pins_);
}

cHSISO15765::cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                         protocol_id_t canProtocolID, connect_flag_t ConnectFlags, quarn_address address_,
                         const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, pins_),
      cMixedCAN(device, isoProtocolID, canProtocolID, address_)
{
    // The null rate selects quarn_reconnect and leaves out the rate check.
    construct(nullptr, &pins_);
}

// The device mode matters only for high speed, where strict J2534-1 is passed on to the rate
// check. The other two classes ignore it but keep the parameter, since the shared macro calls all
// three in the same way.
bool cHSISO15765::valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate)
{
    return valid_high_speed_rate(mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1, rate);
}

uint32_t cHSISO15765::maskForRxStatus() const { return kHsMask; }

bool cSWISO15765::valid_baudrate(cPassThruDevice::DEVICE_MODE, unsigned long rate)
{
    return rate_in_table(rate, kSingleWireRates);
}

// Adds SW_CAN_HV_RX to the high-speed mask, a bit that only single-wire reception has.
uint32_t cSWISO15765::maskForRxStatus() const { return kSwMask; }

bool cFTISO15765::valid_baudrate(cPassThruDevice::DEVICE_MODE, unsigned long rate)
{
    return rate_in_table(rate, kFaultTolerantRates);
}

uint32_t cFTISO15765::maskForRxStatus() const { return kFtMask; }
