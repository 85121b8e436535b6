// The requests an ISO 15765 channel sends for its caller besides configuration and filters: the
// channel's own requests go to the ISO address; periodic, repeat and outbound messages go to the
// part whose ProtocolID they carry, and a MsgID the ISO part does not hold is the CAN part's.
#include <boost/format.hpp>

#include "pt_chan_iso15765_classes.h"
#include "pt_error.h"
#include "pt_log.h"

// ---- cPassThruChannelISO: everything at the ISO address

void cPassThruChannelISO::quarn_activate() { cPassThruChannel::quarn_activate(address); }

// The base is named because the overload that takes an address lives there, and a function
// declared here under the same name hides it.
void cPassThruChannelISO::quarn_disconnect() { cPassThruChannel::quarn_disconnect(address); }

void cPassThruChannelISO::quarn_detach_and_sleep(uint32_t mode) { cPassThruChannel::quarn_detach_and_sleep(address, mode); }

void cPassThruChannelISO::quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern)
{
    cPassThruChannel::quarn_detach_and_sleep(address, mode, mask, pattern);
}

void cPassThruChannelISO::quarn_pin_attach(const quarn_pins_t& pins_) { cPassThruChannel::quarn_pin_attach(address, pins_); }

void cPassThruChannelISO::quarn_pin_detatch(const quarn_pins_t& pins_)
{
    cPassThruChannel::quarn_pin_detatch(address, pins_);
}

void cPassThruChannelISO::quarn_clear_tx() { cPassThruChannel::quarn_clear_tx(address); }

void cPassThruChannelISO::quarn_clear_rx() { cPassThruChannel::quarn_clear_rx(address); }

void cPassThruChannelISO::quarn_can_bus_on() { cPassThruChannel::quarn_can_bus_on(address); }

void cPassThruChannelISO::quarn_get_param(e_quarn_param parameter, uint32_t& value)
{
    cPassThruChannel::quarn_get_param_at(address, parameter, value);
}

void cPassThruChannelISO::quarn_set_param(e_quarn_param parameter, uint32_t value)
{
    cPassThruChannel::quarn_set_param_at(address, parameter, value);
}

void cPassThruChannelISO::quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval,
                                                   uint32_t& MsgID)
{
    MsgID = periodicMsgs.new_id();
    cPassThruChannel::quarn_start_periodic_msg(address, msg, TimeInterval, MsgID);
}

void cPassThruChannelISO::quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID)
{
    enter_periodic(MsgID, [&] { periodicMsgs.add(MsgID, handle, msg); });
}

bool cPassThruChannelISO::holds_periodic(uint32_t MsgID) const { return periodicMsgs.holds(MsgID); }

bool cPassThruChannelISO::holds_repeat(uint32_t MsgID) const { return repeatMsgs.holds(MsgID); }

void cPassThruChannelISO::quarn_stop_periodic_msg(uint32_t MsgID)
{
    const uint32_t handle = periodicMsgs.firmware_handle(owner, MsgID);
    cPassThruChannel::quarn_stop_periodic_msg(address, handle);
    periodicMsgs.forget(MsgID, handle);
}

void cPassThruChannelISO::quarn_clear_periodic_msg()
{
    cPassThruChannel::quarn_clear_periodic_msg(address);
    periodicMsgs.clear();
}

void cPassThruChannelISO::quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID)
{
    MsgID = repeatMsgs.new_id();
    cPassThruChannel::quarn_start_repeat_msg(address, setup, MsgID);
}

void cPassThruChannelISO::quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID)
{
    repeatMsgs.add(MsgID, handle, setup);
}

void cPassThruChannelISO::quarn_stop_repeat_msg(uint32_t MsgID)
{
    const uint32_t handle = repeatMsgs.firmware_handle(owner, MsgID);
    cPassThruChannel::quarn_stop_repeat_msg(address, handle);
    repeatMsgs.forget(MsgID, handle);
}

void cPassThruChannelISO::quarn_query_repeat_msg(uint32_t MsgID, bool& running)
{
    cPassThruChannel::quarn_query_repeat_msg(address, repeatMsgs.firmware_handle(owner, MsgID), running);
}

void cPassThruChannelISO::quarn_clear_repeat_msg()
{
    cPassThruChannel::quarn_clear_repeat_msg(address);
    repeatMsgs.clear();
}

// ---- cMixedCAN: the channel's requests at the ISO address, messages by their part

void cMixedCAN::quarn_activate() { cPassThruChannelISO::quarn_activate(); }

// Both parts bring their own version of such requests, so the mixed channel chooses one by name.
// The qualified name also bypasses virtual dispatch, which would lead straight back to this
// function.
void cMixedCAN::quarn_disconnect() { cPassThruChannelISO::quarn_disconnect(); }

void cMixedCAN::quarn_detach_and_sleep(uint32_t mode) { cPassThruChannelISO::quarn_detach_and_sleep(mode); }

void cMixedCAN::quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern)
{
    cPassThruChannelISO::quarn_detach_and_sleep(mode, mask, pattern);
}

void cMixedCAN::quarn_pin_attach(const quarn_pins_t& pins_) { cPassThruChannelISO::quarn_pin_attach(pins_); }

void cMixedCAN::quarn_pin_detatch(const quarn_pins_t& pins_) { cPassThruChannelISO::quarn_pin_detatch(pins_); }

void cMixedCAN::quarn_clear_tx() { cPassThruChannelISO::quarn_clear_tx(); }

void cMixedCAN::quarn_clear_rx() { cPassThruChannelISO::quarn_clear_rx(); }

void cMixedCAN::quarn_can_bus_on() { cPassThruChannelISO::quarn_can_bus_on(); }

void cMixedCAN::quarn_get_param(e_quarn_param parameter, uint32_t& value)
{
    cPassThruChannelISO::quarn_get_param(parameter, value);
}

void cMixedCAN::quarn_set_param(e_quarn_param parameter, uint32_t value)
{
    cPassThruChannelISO::quarn_set_param(parameter, value);
}

// An ID that neither part holds ends up in the CAN part, whose lookup raises
// ERR_INVALID_FILTER_ID, so no separate check is needed here.
void cMixedCAN::quarn_stop_msg_filter(uint32_t FilterID)
{
    if (holds_filter(FilterID))
        cPassThruChannelISO::quarn_stop_msg_filter(FilterID);
    else
        cPassThruChannelNormal::quarn_stop_msg_filter(FilterID);
}

// The two parts are cleared one after the other; an exception from the ISO part leaves the CAN
// part's filters as they were.
void cMixedCAN::quarn_clear_msg_filter()
{
    cPassThruChannelISO::quarn_clear_msg_filter();
    cPassThruChannelNormal::quarn_clear_msg_filter();
}

int cMixedCAN::quarn_outbound_one_piece(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                        unsigned long timeout)
{
    // The first message alone picks the address for the whole call.
    if (is_iso(msgs[0].ProtocolID))
        return cPassThruChannel::quarn_outbound_one_piece(iso_address(), msgs, tid, left, timeout);
    if (msgs[0].ProtocolID == can_protocol())
        return cPassThruChannel::quarn_outbound_one_piece(can_address(), msgs, tid, left, timeout);
    // j2534_fail does not return, so this path needs no return value, and nothing has been sent.
    j2534_fail(ERR_FAILED, "Unhandled value in quarn_outbound_one_piece", owner);
}

int cMixedCAN::quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                                  unsigned long timeout)
{
    // No part is chosen here: the base gets both addresses along with the CAN ProtocolID, by which
    // it can tell CAN messages from ISO ones.
    return cPassThruChannel::quarn_outbound_as_many_as_possible(iso_address(), can_protocol(), can_address(), msgs,
                                                               tid, left, timeout);
}

// The chosen part allocates the MsgID and sends the request to its own address. With a ProtocolID
// of neither part the call throws before a number is allocated, and MsgID keeps its value.
void cMixedCAN::quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval, uint32_t& MsgID)
{
    if (is_iso(msg.ProtocolID))
        cPassThruChannelISO::quarn_start_periodic_msg(msg, TimeInterval, MsgID);
    else if (msg.ProtocolID == can_protocol())
        cPassThruChannelNormal::quarn_start_periodic_msg(msg, TimeInterval, MsgID);
    else
        j2534_fail(ERR_FAILED,
                   boost::format("PeriodicMsg.ProtocolID was %s, must be %s or %s") % msg.ProtocolID %
                       iso_protocol() % can_protocol(),
                   owner);
}

// Tests the same field as quarn_start_periodic_msg, so the message lands in the part that numbered
// it. It already has a firmware handle at this point; a ProtocolID of neither part is logged, not
// thrown, and the message enters no map.
void cMixedCAN::quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID)
{
    if (is_iso(msg.ProtocolID))
        cPassThruChannelISO::quarn_add_to_periodic_list(msg, handle, MsgID);
    else if (msg.ProtocolID == can_protocol())
        cPassThruChannelNormal::quarn_add_to_periodic_list(msg, handle, MsgID);
    else
        log_line("!! quarn_add_to_periodic_list() PeriodicMsg.ProtocolID was %s, must be %s or %s", msg.ProtocolID,
                 iso_protocol(), can_protocol());
}

// A MsgID unknown to both parts is passed to the CAN part, which raises ERR_INVALID_MSG_ID.
void cMixedCAN::quarn_stop_periodic_msg(uint32_t MsgID)
{
    if (holds_periodic(MsgID))
        cPassThruChannelISO::quarn_stop_periodic_msg(MsgID);
    else
        cPassThruChannelNormal::quarn_stop_periodic_msg(MsgID);
}

void cMixedCAN::quarn_clear_periodic_msg()
{
    cPassThruChannelISO::quarn_clear_periodic_msg();
    cPassThruChannelNormal::quarn_clear_periodic_msg();
}

void cMixedCAN::quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID)
{
    // Entry 0 decides the part; the ProtocolIDs of further entries are not compared here.
    const uint32_t ProtocolID = setup.RepeatMsgData[0].ProtocolID;
    if (is_iso(ProtocolID))
        cPassThruChannelISO::quarn_start_repeat_msg(setup, MsgID);
    else if (ProtocolID == can_protocol())
        cPassThruChannelNormal::quarn_start_repeat_msg(setup, MsgID);
    else
        j2534_fail(ERR_FAILED,
                   boost::format("RepeatMsg ProtocolID was %s, must be %s or %s") % ProtocolID % iso_protocol() %
                       can_protocol(),
                   owner);
}

void cMixedCAN::quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID)
{
    // Has to read the same entry as quarn_start_repeat_msg, or the message would be stored in a
    // part that did not number it.
    const uint32_t ProtocolID = setup.RepeatMsgData[0].ProtocolID;
    if (is_iso(ProtocolID))
        cPassThruChannelISO::quarn_add_to_repeatmsg_list(setup, handle, MsgID);
    else if (ProtocolID == can_protocol())
        cPassThruChannelNormal::quarn_add_to_repeatmsg_list(setup, handle, MsgID);
    else
        log_line("!! quarn_add_to_repeatmsg_list() ProtocolID was %s, must be %s or %s", ProtocolID, iso_protocol(),
                 can_protocol());
}

void cMixedCAN::quarn_stop_repeat_msg(uint32_t MsgID)
{
    if (holds_repeat(MsgID))
        cPassThruChannelISO::quarn_stop_repeat_msg(MsgID);
    else
        cPassThruChannelNormal::quarn_stop_repeat_msg(MsgID);
}

// Follows the same rule as the stop, so a MsgID held by neither part raises ERR_INVALID_MSG_ID
// from the CAN part.
void cMixedCAN::quarn_query_repeat_msg(uint32_t MsgID, bool& running)
{
    if (holds_repeat(MsgID))
        cPassThruChannelISO::quarn_query_repeat_msg(MsgID, running);
    else
        cPassThruChannelNormal::quarn_query_repeat_msg(MsgID, running);
}

void cMixedCAN::quarn_clear_repeat_msg()
{
    cPassThruChannelISO::quarn_clear_repeat_msg();
    cPassThruChannelNormal::quarn_clear_repeat_msg();
}

size_t cMixedCAN::periodic_total() const
{
    return cPassThruChannelISO::periodic_count() + cPassThruChannelNormal::periodic_count();
}
