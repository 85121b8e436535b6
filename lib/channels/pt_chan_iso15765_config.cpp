// GET_CONFIG and SET_CONFIG of an ISO 15765 channel: most parameters are one device parameter of
// the ISO resource; LOOPBACK and CAN_MIXED_FORMAT live on the host; J1962_PINS finds the two
// resources of a _PS channel and opens it.
#include <boost/format.hpp>

#include "pt_allocation.h"
#include "pt_chan_config_params.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_chan_cleanup.h"
#include "pt_chan_pins.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_protocol_map.h"

namespace {

// The element count travels separately: set_mixed_format passes 3 together with this array, so a
// new format needs both changed.
constexpr uint32_t kMixedFormats[] = {CAN_MIXED_FORMAT_OFF, CAN_MIXED_FORMAT_ON, CAN_MIXED_FORMAT_ALL_FRAMES};
constexpr uint32_t kStrictSamplePoint = 80;
// BS_TX and STMIN_TX accept this one value outside their 0 to 255 range. With their table rows,
// 255 passes, 256 is refused and 65535 passes.
constexpr uint32_t kNoOverride = 0xFFFF;

// For range and txOverride rows the two numbers are the lowest and highest accepted value. For
// list rows the first number is instead the count of entries in the array at the end, and the
// second is unused. A row here makes a parameter both settable and readable, and on a mixed
// channel it also sends the parameter to the ISO side instead of cCAN.
const sConfigParam kIsoParams[] = {
    {DATA_RATE, paramDataRate, sConfigParam::rate, 0, 0, nullptr},
    {BIT_SAMPLE_POINT, paramBitSamplePoint, sConfigParam::samplePoint, 0, 0, nullptr},
    {SYNC_JUMP_WIDTH, paramSyncJumpWidth, sConfigParam::range, 0, 100, nullptr},
    {ISO15765_BS, paramIsoBs, sConfigParam::range, 0, 255, nullptr},
    {ISO15765_STMIN, paramIsoStmin, sConfigParam::range, 0, 255, nullptr},
    {BS_TX, paramBsTx, sConfigParam::txOverride, 0, 255, nullptr},
    {STMIN_TX, paramStminTx, sConfigParam::txOverride, 0, 255, nullptr},
    {ISO15765_WFT_MAX, paramIsoWftMax, sConfigParam::range, 0, 255, nullptr},
    {N_BR_MIN, paramNBrMin, sConfigParam::range, 0, 65535, nullptr},
    {ISO15765_PAD_VALUE, paramIsoPadValue, sConfigParam::range, 0, 255, nullptr},
    {N_AS_MAX, paramNAsMax, sConfigParam::range, 1, 65535, nullptr},
    {N_AR_MAX, paramNArMax, sConfigParam::range, 1, 65535, nullptr},
    {N_BS_MAX, paramNBsMax, sConfigParam::range, 1, 65535, nullptr},
    {N_CR_MAX, paramNCrMax, sConfigParam::range, 1, 65535, nullptr},
    {N_CS_MIN, paramNCsMin, sConfigParam::range, 0, 65535, nullptr},
    {ZR_PULLUP_VALUE, paramPullup, sConfigParam::list, 2, 0, kOffOn},
    {ZR_PARAM_CAN_ERROR_MASK, paramCanErrorMask, sConfigParam::any, 0, 0, nullptr},
    {ZR_PARAM_CAN_WARN_LIMIT, paramCanWarnLimit, sConfigParam::range, 1, 255, nullptr},
    {ZR_PARAM_AUTO_BUS_RESTART, paramAutoBusRestart, sConfigParam::list, 2, 0, kOffOn},
    {ZR_PARAM_BUSFAULT_MSG_DISCARD, paramBusfaultMsgDiscard, sConfigParam::range, 0, 65535, nullptr},
};

// Searched before the tables of the base classes. SW_CAN_RES_SWITCH drives the same device
// parameter as ZR_PULLUP_VALUE but allows three values instead of two, so a write through either
// name changes what the other one reads.
const sConfigParam kSingleWireParams[] = {
    {SW_CAN_HS_DATA_RATE, paramSwCanHsDataRate, sConfigParam::rate, 0, 0, nullptr},
    {SW_CAN_SPEEDCHANGE_ENABLE, paramSwCanSpeedchangeEnable, sConfigParam::list, 2, 0, kOffOn},
    {SW_CAN_RES_SWITCH, paramPullup, sConfigParam::list, 3, 0, kResistorSwitch},
};

// Resources whose pins the firmware switches only on request.
bool needs_pin_attach(const quarn_address& iso, const quarn_address& can)
{
    // A match on either side is enough: CAN address 01/C5 asks for the attach whatever the ISO
    // address is.
    const cQuarnAddress isoAt(iso);
    const cQuarnAddress canAt(can);
    return canAt == cQuarnAddress{0x01, 0xC5} || canAt == cQuarnAddress{0x01, 0xE5} ||
           isoAt == cQuarnAddress{0x01, 0xC6} || isoAt == cQuarnAddress{0x01, 0xE6};
}

} // namespace

// The value check of one table entry; `valid_rate` is the class's rate table.
template <class Channel>
void check_param(Channel& channel, const sConfigParam& entry, uint32_t value, bool strict)
{
    // Returning normally means the value is accepted; a refusal leaves through the error call. The
    // callers run this before they send anything, so a refused value never reaches the device.
    switch (entry.check) {
    case sConfigParam::any:
        return;
    case sConfigParam::list:
        // Here entry.min is the length of entry.values, not a lower bound.
        channel.enforce_ioctl_values(entry.parameter, value, entry.min, entry.values);
        return;
    case sConfigParam::range:
        channel.enforce_ioctl_minmax(entry.parameter, value, entry.min, entry.max);
        return;
    case sConfigParam::txOverride:
        if (value != kNoOverride)
            channel.enforce_ioctl_minmax(entry.parameter, value, entry.min, entry.max);
        return;
    case sConfigParam::rate:
        if (!channel.valid_baudrate(value))
            j2534_fail(ERR_INVALID_IOCTL_VALUE, boost::format("Invalid baudrate %d") % value, channel.owner);
        return;
    case sConfigParam::samplePoint:
        // Outside strict mode any sample point passes this check and goes on to the device.
        if (strict && value != kStrictSamplePoint)
            j2534_fail(ERR_INVALID_IOCTL_VALUE, "Only 80 is valid on ISO15765", channel.owner);
        return;
    }
}

// ---- cPassThruChannelISO

void cPassThruChannelISO::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    // Handled before the table lookup because loopback has no row there: the flag is kept on the
    // host and nothing is sent.
    if (parameter == LOOPBACK) {
        enforce_ioctl_values(parameter, value, 2, kOffOn);
        loopbackEnabled = value != 0;
        return;
    }
    const sConfigParam* entry = find_param(kIsoParams, parameter);
    // The error call must not return, since entry is dereferenced right after it.
    if (!entry)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    check_param(*this, *entry, value, owner->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1);
    cPassThruChannelISO::quarn_set_param(entry->deviceParam, value);
    // The host keeps its own copy because it builds padded single frames itself when it echoes
    // traffic to the CAN part. The range check has already limited the value to 0 to 255, so the
    // cast loses nothing.
    if (parameter == ISO15765_PAD_VALUE)
        padValue = static_cast<uint8_t>(value);
}

void cPassThruChannelISO::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    if (parameter == LOOPBACK) {
        value = loopbackEnabled ? 1 : 0;
        return;
    }
    const sConfigParam* entry = find_param(kIsoParams, parameter);
    if (!entry)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    // Apart from LOOPBACK, values are asked from the device each time; the host keeps no cached
    // copy to answer from.
    cPassThruChannelISO::quarn_get_param(entry->deviceParam, value);
}

// ---- cMixedCAN

void cMixedCAN::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    switch (parameter) {
    case CAN_MIXED_FORMAT:
        set_mixed_format(value);
        return;
    case J1962_PINS:
        set_j1962_pins(value);
        return;
    default:
        break;
    }
    // The ISO table decides first. A parameter listed there, such as DATA_RATE, goes to the ISO
    // resource, and cCAN sees only what the table doesn't know.
    if (parameter == LOOPBACK || find_param(kIsoParams, parameter))
        cPassThruChannelISO::quarn_setvalue(parameter, value);
    else
        cCAN::quarn_setvalue(parameter, value);
}

void cMixedCAN::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    switch (parameter) {
    case CAN_MIXED_FORMAT:
        value = mixedFormat;
        return;
    case J1962_PINS:
        // Major pin in the high byte, minor pin in the low byte: pins 6 and 14 read back as
        // 0x060E. After a failed open both are zero, so the result is 0.
        value = (pins.pinMajor << 8 & 0xFFFF) | (pins.pinMinor & 0xFF);
        return;
    default:
        break;
    }
    if (parameter == LOOPBACK || find_param(kIsoParams, parameter))
        cPassThruChannelISO::quarn_getvalue(parameter, value);
    else
        cCAN::quarn_getvalue(parameter, value);
}

void cMixedCAN::set_mixed_format(uint32_t value)
{
    // Must come first: an unknown format is refused before any filter or message is dropped.
    enforce_ioctl_values(CAN_MIXED_FORMAT, value, 3, kMixedFormats);
    mixedFormat = value;
    // Setting the format clears state even when the value equals the current one. The class names
    // are needed to choose between the CAN and ISO halves of this object.
    cPassThruChannelNormal::quarn_clear_periodic_msg();
    cPassThruChannelNormal::quarn_clear_msg_filter();
    cPassThruChannelISO::quarn_clear_tx();
    cPassThruChannelISO::quarn_clear_rx();
    // The device learns only whether all frames are wanted. OFF and ON both send 0, so the
    // difference between those two exists only in mixedFormat on the host.
    cPassThruChannelISO::quarn_set_param(paramMixedAllFrames, value == CAN_MIXED_FORMAT_ALL_FRAMES ? 1u : 0u);
}

void cMixedCAN::set_j1962_pins(uint32_t value)
{
    const quarn_pins_t wanted = j1962_pins_of(value);
    const cInboundSink* self = static_cast<cPassThruChannel*>(this);
    quarn_address iso;
    allocation_claim claim = j1962_pins_claim(owner, self, pins, iso_protocol(), connectFlags, wanted, iso);
    quarn_address can;
    if (!quarn_get_resource(*owner, iso, can))
        j2534_fail(ERR_FAILED, "No matching CAN channel defined for ISO15765", owner);
    log_line("cMixedCAN::quarn_setvalue() address_ISO=0x%x address_CAN=0x%x", cQuarnAddress(iso).value(),
             cQuarnAddress(can).value());

    bool isoOpened = false;
    bool canOpened = false;
    bool entered = false;
    try {
        if (awake == 1)
            quarn_connect(iso, connectFlags, baudRate);
        else
            quarn_reconnect(iso, connectFlags);
        isoOpened = true;
        if (awake == 1)
            quarn_connect(can, connectFlags, baudRate);
        else
            quarn_reconnect(can, connectFlags);
        canOpened = true;
        claim.commit([&] {
            cPassThruChannelISO::address = iso;
            cCAN::address = can;
            pins = wanted;
            addYourselfToDeviceByAddressList();
        });
        entered = true;
        if (needs_pin_attach(iso, can))
            cPassThruChannelISO::quarn_pin_attach(pins);
    } catch (...) {
        // Back to how the channel was: no pins, no resources, nothing left open on the firmware.
        // Whatever opened is closed again; the close only tidies up, the first error is the caller's.
        // The resources stay counted as taken until they are closed.
        if (!current_error_is_broken()) {
            auto close = [this](const quarn_address& at) {
                try {
                    cPassThruChannel::quarn_disconnect(at);
                } catch (...) {
                }
            };
            if (canOpened)
                close(can);
            if (isoOpened)
                close(iso);
        }
        if (entered) {
            held_lock<const Lock> guard(owner->allocationLock);
            pins = quarn_pins_t{0, 0};
            removeYourselfFromDeviceByAddressList();
            cPassThruChannelISO::address = kNoAddress;
            cCAN::address = kNoAddress;
        }
        throw;
    }
}

// ---- cSWISO15765

void cSWISO15765::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    const sConfigParam* entry = find_param(kSingleWireParams, parameter);
    if (!entry) {
        cMixedCAN::quarn_setvalue(parameter, value);
        return;
    }
    // Strictness matters only to samplePoint rows, and the single-wire table has none, so false
    // changes nothing here.
    check_param(*this, *entry, value, false);
    cPassThruChannelISO::quarn_set_param(entry->deviceParam, value);
}

void cSWISO15765::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    const sConfigParam* entry = find_param(kSingleWireParams, parameter);
    if (!entry) {
        cMixedCAN::quarn_getvalue(parameter, value);
        return;
    }
    cPassThruChannelISO::quarn_get_param(entry->deviceParam, value);
}
