// PassThruConnect, PassThruDisconnect and the sleep cycle: PassThruDetachAndSleep,
// PassThruReconnect, PassThruActivate, and PassThruSetSleepMode while no device is open.
#include <memory>

#include <boost/format.hpp>

#include "j2534.h"
#include "pt_allocation.h"
#include "pt_call_scope.h"
#include "pt_chan_LIN.h"
#include "pt_chan_analog.h"
#include "pt_chan_can.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_export.h"
#include "pt_paths.h"
#include "pt_protocol_map.h"

namespace {

// Lies outside the e_sleep_mode values 0 to 5, so the range check of PassThruDetachAndSleep names
// it separately. In PassThruSetSleepMode it selects SW_CAN_PS instead of CAN_PS for the resource
// search.
constexpr uint32_t kSleepModeSingleWire = 128;

// Relies on these ten IDs being consecutive, 1 to 10. The answer decides both what strict mode
// lets through and which protocols are limited to one channel per device.
bool is_j2534_1(uint32_t ProtocolID) { return ProtocolID >= J1850VPW && ProtocolID <= SCI_B_TRANS; }

// Tells only whether the number is a defined protocol, not whether this device can run it; the
// latter is left to require_resource, which answers with ERR_NOT_SUPPORTED.
bool is_known(uint32_t ProtocolID)
{
    return is_j2534_1(ProtocolID) || (ProtocolID >= J1850VPW_PS && ProtocolID <= FT_ISO15765_PS) ||
           ProtocolID == ANALOG_IN_1 || ProtocolID == ZR_LIN_PS || (ProtocolID >= CAN_CH1 && ProtocolID <= CAN_CH7) ||
           (ProtocolID >= ISO15765_CH1 && ProtocolID <= ISO15765_CH7);
}

quarn_pins_t row_pins(const quarn_protocol_map_t& row) { return {row.pinMajor, row.pinMinor}; }

bool pick_resource(cPassThruDevice& device, const quarn_protocol_map_t& row, const quarn_pins_t& pins,
                   quarn_address& address) TS_REQUIRES(device.allocationLock)
{
    return quarn_get_resource(device, static_cast<quarn_controller_t>(row.controller),
                              static_cast<quarn_transceiver_t>(row.transceiver),
                              static_cast<quarn_dialect_t>(row.dialect), pins, address);
}

// The protocol must have a row, hardware and a free controller; then the pins (the caller's, else
// the row's fixed ones, else none yet) must be free and have a resource.
void require_resource(cPassThruDevice& device, uint32_t ProtocolID, uint32_t Flags, long busyCode,
                      const quarn_pins_t* callerPins, quarn_protocol_map_t& row, quarn_address& address)
    TS_REQUIRES(device.allocationLock)
{
    const e_protocol_id protocol{ProtocolID};
    if (!quarn_find_protocol(ProtocolID, Flags, row))
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Unknown or unsupported protocol %s") % protocol, &device);
    if (!quarn_determine_protocol_possible(device, ProtocolID, Flags))
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("There is no hardware present for %s") % protocol, &device);
    if (quarn_determine_resource_shortage(device, ProtocolID, Flags))
        j2534_fail(busyCode, boost::format("All %s hardware is busy. Close some channels then retry?") % protocol,
                   &device);
    if (!callerPins && !row_has_pins(row))
        return;
    const quarn_pins_t pins = callerPins ? *callerPins : row_pins(row);
    if (quarn_determine_pin_conflict(device, pins))
        j2534_fail(ERR_PIN_INVALID, "Somebody is already using these pins", &device);
    if (!pick_resource(device, row, pins, address))
        j2534_fail(ERR_FAILED, "Failed to pick a resource. There's a bug with one of the previous checks.", &device);
}

// A pin-selectable ISO 15765 class with the CAN ProtocolID of its twin.
template <class Channel>
std::unique_ptr<cPassThruChannel> create_mixed(cPassThruDevice* device, uint32_t ChannelID, uint32_t ProtocolID,
                                               uint32_t canProtocolID, uint32_t Flags, const uint32_t* rate)
{
    // The test is on the pointer and not on the rate, so a baud rate of 0 still builds the awake
    // form and is passed to the constructor.
    if (rate)
        return std::make_unique<Channel>(device, ChannelID, ProtocolID, canProtocolID, Flags, *rate);
    return std::make_unique<Channel>(device, ChannelID, ProtocolID, canProtocolID, Flags);
}

// The channel class of each ProtocolID; a null rate makes the asleep form of PassThruReconnect,
// which has no LIN or analog form.
std::unique_ptr<cPassThruChannel> create_channel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ProtocolID,
                                                 uint32_t Flags, const uint32_t* rate, quarn_address address,
                                                 const quarn_pins_t& pins)
{
    if (ProtocolID == CAN || (ProtocolID >= CAN_CH1 && ProtocolID <= CAN_CH7)) {
        if (rate)
            return std::make_unique<cHSCAN>(device, ChannelID, ProtocolID, Flags, *rate, address, pins);
        return std::make_unique<cHSCAN>(device, ChannelID, ProtocolID, Flags, address, pins);
    }
    if (ProtocolID == ISO15765 || (ProtocolID >= ISO15765_CH1 && ProtocolID <= ISO15765_CH7)) {
        // ISO 15765 runs on CAN frames, so the channel also needs the matching CAN ID. For
        // ISO15765_CH3 this gives 0x9000 + (0x9282 - 0x9280) = 0x9002, which is CAN_CH3.
        const uint32_t canProtocolID = ProtocolID == ISO15765 ? CAN : CAN_CH1 + (ProtocolID - ISO15765_CH1);
        if (rate)
            return std::make_unique<cHSISO15765>(device, ChannelID, ProtocolID, canProtocolID, Flags, *rate, address,
                                                 pins);
        return std::make_unique<cHSISO15765>(device, ChannelID, ProtocolID, canProtocolID, Flags, address, pins);
    }
    // The classes with selectable pins, and LIN, are built without `address` and `pins`; of the
    // cases in this switch, only analog passes them on.
    switch (ProtocolID) {
    case ISO15765_PS:
        return create_mixed<cHSISO15765>(device, ChannelID, ProtocolID, CAN_PS, Flags, rate);
    case SW_ISO15765_PS:
        return create_mixed<cSWISO15765>(device, ChannelID, ProtocolID, SW_CAN_PS, Flags, rate);
    case FT_ISO15765_PS:
        return create_mixed<cFTISO15765>(device, ChannelID, ProtocolID, FT_CAN_PS, Flags, rate);
    case CAN_PS:
        if (rate)
            return std::make_unique<cHSCAN>(device, ChannelID, ProtocolID, Flags, *rate);
        return std::make_unique<cHSCAN>(device, ChannelID, ProtocolID, Flags);
    case SW_CAN_PS:
        if (rate)
            return std::make_unique<cSWCAN>(device, ChannelID, ProtocolID, Flags, *rate);
        return std::make_unique<cSWCAN>(device, ChannelID, ProtocolID, Flags);
    case FT_CAN_PS:
        if (rate)
            return std::make_unique<cFTCAN>(device, ChannelID, ProtocolID, Flags, *rate);
        return std::make_unique<cFTCAN>(device, ChannelID, ProtocolID, Flags);
    // Without a rate there is no constructor to call, so the break leads to the failure at the
    // end. The LIN case works the same way.
    case ANALOG_IN_1:
        if (rate)
            return std::make_unique<cAnalog1>(device, ChannelID, ProtocolID, Flags, *rate, address, pins);
        break;
    case ZR_LIN_PS:
        if (rate)
            return std::make_unique<cLIN>(device, ChannelID, ProtocolID, Flags, *rate);
        break;
    default:
        break;
    }
    // Also reached by protocols that passed is_known and have a table row but no class here. No
    // return follows, so j2534_fail has to leave by throwing.
    j2534_fail(ERR_INVALID_PROTOCOL_ID, boost::format("Unsupported ProtocolID %s") % e_protocol_id(ProtocolID),
               device);
}

// The steps PassThruConnect and PassThruReconnect share; Reconnect has no rate.
void connect_channel(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, const uint32_t* rate,
                     uint32_t* pChannelID)
{
    log_line("   Flags: %s", e_connect_flag(Flags));
    cPassThruDevice* device = device_check(DeviceID);
    require_pointer(pChannelID, "pChannelID");
    *pChannelID = 0;
    const e_protocol_id protocol{ProtocolID};
    if (device->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1 && !is_j2534_1(ProtocolID))
        j2534_fail(ERR_INVALID_PROTOCOL_ID,
                   boost::format("%s is an invalid ProtocolID for strict J2534-1 mode") % protocol, device);
    if (!is_known(ProtocolID))
        j2534_fail(ERR_INVALID_PROTOCOL_ID, boost::format("%s is an invalid ProtocolID") % protocol, device);

    // The checks and the claim of what they granted are one step; the new channel holds it from
    // its registration on.
    quarn_protocol_map_t row;
    quarn_address address = kNoAddress;
    allocation_claim claim = [&] {
        held_lock<const Lock> guard(device->allocationLock);
        if (is_j2534_1(ProtocolID) && quarn_protocol_in_use(*device, ProtocolID))
            j2534_fail(ERR_CHANNEL_IN_USE, boost::format("There's already a %s channel open") % protocol, device);
        require_resource(*device, ProtocolID, Flags, rate ? ERR_CHANNEL_IN_USE : ERR_FAILED, nullptr, row, address);
        return device->claim({ProtocolID, address, row_pins(row), nullptr});
    }();

    const uint32_t ChannelID = quarnDLL.allocate_channel_id();
    *pChannelID = ChannelID;
    std::shared_ptr<cPassThruChannel> channel =
        create_channel(device, ChannelID, ProtocolID, Flags, rate, address, row_pins(row));
    bool added = false;
    claim.commit([&] {
        // Refused only when the device was closed meanwhile; the frame reports that.
        added = quarnDLL.add_channel(ChannelID, channel);
        if (added && row_has_pins(row))
            channel->addYourselfToDeviceByAddressList();
    });
    if (!added)
        fail_invalid_device(DeviceID);
    log_line("   returning ChannelID %d", ChannelID);
}

// The call becomes the one that removes the channel: of two removals only one gets it, and the
// exchange of a call inside the channel is woken so that `tell` can reach the firmware. When the
// firmware refuses, the channel stays as it was; otherwise it is gone from the library.
template <typename Tell>
void remove_after(cPassThruChannel& channel, Tell&& tell)
{
    // The exchange sets the flag and reads its old value in one step, so when two threads remove
    // the same channel exactly one sees false. The other is told that the channel is invalid, as
    // if the removal had already finished.
    if (channel.removing.exchange(true))
        fail_invalid_channel(channel.channelId);
    cCallScope::removes();
    // Has to come before `tell`: a call still waiting for an answer from the device would
    // otherwise hold up the disconnect or sleep request until its own wait ends.
    channel.owner->interrupt_exchange();
    try {
        // A channel that never received an address is unknown to the firmware, so it is removed
        // from the library without a request.
        if (!channel.isSameAddress(kNoAddress))
            tell();
    } catch (...) {
        // Gives up the claim before passing the error on. If the flag stayed set, each later
        // attempt to disconnect this channel would be refused as an invalid channel.
        channel.removing = false;
        throw;
    }
    quarnDLL.remove_channel(channel.channelId);
}

} // namespace

extern "C" int32_t PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t Baudrate,
                                   uint32_t* pChannelID)
{
    // The address of Baudrate is never null, so this entry takes the awake form and the
    // ERR_CHANNEL_IN_USE code whatever the rate is.
    return export_frame(entry_line("++ PTConnect(%lu, %s, %#x, %ld, %p)", DeviceID, e_protocol_id(ProtocolID), Flags,
                                   Baudrate, pChannelID),
                        [&] { connect_channel(DeviceID, ProtocolID, Flags, &Baudrate, pChannelID); });
}

extern "C" int32_t PassThruReconnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t* pChannelID)
{
    // The null rate selects the asleep constructors and ERR_FAILED for busy hardware; the
    // remaining checks are those of PassThruConnect.
    return export_frame(
        entry_line("++ PTReconnect(%lu, %s, %#x, %p)", DeviceID, e_protocol_id(ProtocolID), Flags, pChannelID),
        [&] { connect_channel(DeviceID, ProtocolID, Flags, nullptr, pChannelID); });
}

extern "C" int32_t PassThruDisconnect(uint32_t ChannelID)
{
    return export_frame(entry_line("-- PTDisconnect(%lu)", ChannelID), [&] {
        cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::connected);
        remove_after(*channel, [&] { channel->quarn_disconnect(); });
    });
}

extern "C" int32_t PassThruActivate(uint32_t ChannelID)
{
    return export_frame(entry_line(">> PTActivate(%lu)", ChannelID), [&] {
        cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::pins);
        if (channel->awake != 0)
            j2534_fail(ERR_FAILED, "Only call PassThruActivate to reconnect a sleeping channel", channel->owner);
        channel->quarn_activate();
        // Set only after the firmware call has returned. If that call throws, the channel still
        // counts as asleep and activation can be tried again.
        channel->awake = 1;
    });
}

extern "C" int32_t PassThruDetachAndSleep(uint32_t ChannelID, uint32_t SleepMode, const PASSTHRU_MSG* pMaskMsg,
                                          const PASSTHRU_MSG* pPatternMsg)
{
    return export_frame(entry_line("-- PTDetachAndSleep(%lu, %s, %p, %p)", ChannelID, e_sleep_mode(SleepMode),
                                   pMaskMsg, pPatternMsg),
                        [&] {
                            cPassThruChannel* channel = channel_check(ChannelID, channel_check_steps::awake);
                            // The messages are logged before they are checked, so a refused call
                            // shows what it was given. Either pointer may still be null at this
                            // point.
                            if (quarnDLL.debugEnabled) {
                                if (pMaskMsg)
                                    dbug_printmsgs(log_stream(), pMaskMsg, "Mask", 1, true);
                                if (pPatternMsg)
                                    dbug_printmsgs(log_stream(), pPatternMsg, "Pattern", 1, true);
                            }
                            // Lets 0 to 5 and 128 pass: 5 is CAPTURE_ON_ADDRESS, 6 fails the first
                            // comparison and 128 is exempted by the second.
                            if (SleepMode > CAPTURE_ON_ADDRESS && SleepMode != kSleepModeSingleWire)
                                j2534_fail(ERR_FAILED,
                                           boost::format("SleepMode %s is invalid") % SleepMode,
                                           channel->owner);
                            const bool trigger = SleepMode == WAKE_ON_ADDRESS || SleepMode == CAPTURE_ON_ADDRESS;
                            if (trigger) {
                                require_pointer(pMaskMsg, "pMaskMsg");
                                require_pointer(pPatternMsg, "pPatternMsg");
                                // Done before remove_after, so an unsuitable mask or pattern is
                                // reported while the channel is still untouched and no other call
                                // has been interrupted.
                                channel->quarn_validate_pmsg_for_sleep_trigger(*pMaskMsg, *pPatternMsg);
                            } else {
                                // A message given with a mode that ignores it is an error, so the
                                // caller learns that the pattern would have had no effect.
                                require_null(pMaskMsg, "pMaskMsg");
                                require_null(pPatternMsg, "pPatternMsg");
                            }
                            remove_after(*channel, [&] {
                                if (trigger)
                                    channel->quarn_detach_and_sleep(SleepMode, pMaskMsg, pPatternMsg);
                                else
                                    channel->quarn_detach_and_sleep(SleepMode);
                            });
                        });
}

extern "C" int32_t PassThruSetSleepMode(const char* pName, uint32_t Flags, uint32_t Value, uint32_t J1962Pins,
                                        uint32_t SleepMode)
{
    std::unique_ptr<cPassThruDevice> device;
    return export_frame(
        entry_line("++ PTSetSleepMode(%p, %x, %d, %x)", pName, Flags, Value, J1962Pins),
        [&] {
            if (pName)
                log_line("   pName: %s", pName);
            const quarn_pins_t pins = j1962_pins_of(J1962Pins);
            if (pins.pinMajor == 0)
                j2534_fail(ERR_FAILED, "Parameter j1962_pins must specify a pinMajor, or pinMajor and pinMinor");
            if (quarnDLL.any_device())
                j2534_fail(ERR_FAILED, "Devices are open, call PTClose for all DeviceIDs and retry.");
            device = std::make_unique<cPassThruDevice>(0, cPassThruDevice::DEVICE_MODE_DEFAULT, kMainLinkPath);
            device->fifo.startup(kMainLinkPath);
            device->quarn_get_configuration();
            const uint32_t ProtocolID = SleepMode == kSleepModeSingleWire ? SW_CAN_PS : CAN_PS;
            quarn_protocol_map_t row;
            quarn_address address = kNoAddress;
            {
                // The device is this call's own; the lock is what the checks require.
                held_lock<const Lock> guard(device->allocationLock);
                require_resource(*device, ProtocolID, Flags, ERR_FAILED, &pins, row, address);
            }
            device->quarn_set_sleep_mode(address, Value, SleepMode);
            device->fifo.shutdown();
            device.reset();
        },
        [&] {
            if (!device)
                return;
            try {
                device->fifo.shutdown();
            } catch (...) {
                // Undoing a failed call; its own error is the one reported.
            }
            device.reset();
        });
}
