// The firmware requests that concern one channel resource, and the outbound data records of a
// write. Every request names its resource explicitly, so that a channel with two resources
// reaches each of them.
#include <algorithm>

#include "pt_chan.h"
#include "pt_chan_checks.h"
#include "pt_resource_requests.h"
#include "pt_device.h"
#include "pt_error.h"
#include "pt_responses.h"
#include "pt_table_entries.h"

namespace {

// Answers with a bool instead of throwing, so that a batch can stop in front of an oversized
// message and still send those before it.
bool record_fits(const PASSTHRU_MSG& msg) { return msg.DataSize <= cPassThruChannel::kOutboundDataMax; }

} // namespace

// The common path of the simple requests: send, then throw unless the firmware reports success.
// The returned length is for callers that read a value out of the reply.
size_t cPassThruChannel::request(void* frame, size_t length, uint8_t (&reply)[kChannelReplySize])
{
    const size_t received = owner->quarn_request(frame, length, reply, kChannelReplySize, nullptr);
    require_success(reply, received);
    return received;
}

void cPassThruChannel::require_success(const uint8_t (&reply)[kChannelReplySize], size_t received) const
{
    // The reply buffer is zeroed past what was received; the return code is the word after the header.
    if (*decode_first_word(reply, sizeof reply) != eSuccess)
        throw quarnError(owner, reinterpret_cast<const resp_general_t*>(reply), received);
}

void cPassThruChannel::reply_too_short(size_t received) const
{
    quarnError error(owner);
    error.stream << "Firmware response of " << received << " bytes is too short";
    throw quarnErrorBase(error);
}

void cPassThruChannel::quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud)
{
    uint8_t frame[kOpenChannelSize];
    const size_t length =
        encode_open_channel(frame, owner->request_header(address), {ConnectFlags, static_cast<uint32_t>(baud)});
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud,
                                     const quarn_pins_t&)
{
    // The pins play no part in this request; quarn_pin_attach is the separate step that sends
    // them.
    quarn_connect(address, ConnectFlags, baud);
}

void cPassThruChannel::quarn_reconnect(quarn_address address, uint32_t ConnectFlags)
{
    uint8_t frame[kWakeOpenChannelSize];
    const size_t length = encode_wake_open_channel(frame, owner->request_header(address), ConnectFlags);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_reconnect(quarn_address address, uint32_t ConnectFlags, const quarn_pins_t&)
{
    quarn_reconnect(address, ConnectFlags);
}

void cPassThruChannel::bare_request(const quarn_address& address, uint16_t command)
{
    wireframe_header_t header = owner->request_header(address);
    header.command = command;
    uint8_t frame[kWireHeaderSize];
    uint8_t reply[kChannelReplySize] = {};
    request(frame, encode_bare_request(frame, header), reply);
}

void cPassThruChannel::quarn_activate(quarn_address address) { bare_request(address, cWakeChannelRelease); }

void cPassThruChannel::quarn_disconnect(const quarn_address& address)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    bare_request(address, cCloseChannel);
}

void cPassThruChannel::quarn_set_param_at(const quarn_address& address, uint32_t param, uint32_t value)
{
    uint8_t frame[kSetValueSize];
    const size_t length = encode_set_value(frame, owner->request_header(address), {param, value});
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_get_param_at(const quarn_address& address, uint32_t param, uint32_t& value)
{
    uint8_t frame[kGetValueSize];
    const size_t length = encode_get_value(frame, owner->request_header(address), param);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, length, reply);
    value = require_reply(decode_value_reply(reply, received), received);
}

void cPassThruChannel::quarn_start_periodic_msg(const quarn_address& address, const PASSTHRU_MSG& msg,
                                                unsigned long TimeInterval, uint32_t MsgID)
{
    require_entry_size_field(owner, "Periodic message", msg.DataSize);
    // The reader thread enters the message on the positive reply and gives this place back then.
    const slot_reservation slot = [&] {
        held_lock<const Lock> guard(slotLock);
        require_periodic_room();
        periodicSlots.take(MsgID);
        return slot_reservation(slotLock, periodicSlots, MsgID);
    }();
    uint8_t frame[kPeriodicEntryMax];
    const size_t length =
        encode_periodic_entry(frame, owner->request_header(address), msg, static_cast<uint32_t>(TimeInterval));
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = owner->quarn_request_periodic(frame, length, reply, kChannelReplySize, msg, MsgID);
    require_success(reply, received);
}

void cPassThruChannel::enforce_total_number_periodics() const
{
    held_lock<const Lock> guard(slotLock);
    require_periodic_room();
}

void cPassThruChannel::require_periodic_room() const
{
    if (periodicSlots.full(periodic_total(), kMaxPeriodics))
        j2534_fail(ERR_EXCEEDED_LIMIT, "Only 10 periodics are permitted total", owner);
}

void cPassThruChannel::quarn_start_repeat_msg(const quarn_address& address, const REPEAT_MSG_SETUP& setup,
                                              uint32_t MsgID)
{
    require_entry_size_field(owner, "Repeat message", setup.RepeatMsgData[0].DataSize);
    require_entry_size_field(owner, "Repeat pattern", setup.RepeatMsgData[1].DataSize);
    require_entry_frame(owner, "Repeat", repeat_entry_length(setup));
    uint8_t frame[kRepeatEntryMax];
    const size_t length = encode_repeat_entry(frame, owner->request_header(address), setup);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = owner->quarn_request_repeat(frame, length, reply, kChannelReplySize, setup, MsgID);
    require_success(reply, received);
}

void cPassThruChannel::table_remove(const quarn_address& address, uint32_t table, uint32_t handle)
{
    uint8_t frame[kTableRemoveSize];
    const size_t length = encode_table_remove(frame, owner->request_header(address), {table, handle});
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::table_clear(const quarn_address& address, uint32_t table)
{
    uint8_t frame[kTableClearSize];
    const size_t length = encode_table_clear(frame, owner->request_header(address), table);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_stop_periodic_msg(const quarn_address& address, uint32_t handle)
{
    table_remove(address, tablePeriodic, handle);
}

void cPassThruChannel::quarn_stop_repeat_msg(const quarn_address& address, uint32_t handle)
{
    table_remove(address, tableRepeat, handle);
}

void cPassThruChannel::quarn_clear_periodic_msg(const quarn_address& address) { table_clear(address, tablePeriodic); }

void cPassThruChannel::quarn_clear_repeat_msg(const quarn_address& address) { table_clear(address, tableRepeat); }

void cPassThruChannel::quarn_query_repeat_msg(const quarn_address& address, uint32_t handle, bool& running)
{
    uint8_t frame[kQueryRepeatSize];
    const size_t length = encode_query_repeat(frame, owner->request_header(address), handle);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, length, reply);
    running = require_reply(decode_repeat_running_reply(reply, received), received);
}

void cPassThruChannel::ioctl_request(const quarn_address& address, uint32_t subcode)
{
    uint8_t frame[kIoctlSize];
    const size_t length = encode_ioctl(frame, owner->request_header(address), subcode);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_clear_tx(const quarn_address& address) { ioctl_request(address, ioctlClearTx); }

void cPassThruChannel::quarn_clear_rx(const quarn_address& address)
{
    uint8_t frame[kIoctlSize];
    const size_t length = encode_ioctl(frame, owner->request_header(address), ioctlClearRx);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = owner->quarn_request_clear_rx(frame, length, reply, kChannelReplySize);
    require_success(reply, received);
}

void cPassThruChannel::quarn_can_bus_on(const quarn_address& address) { ioctl_request(address, ioctlCanBusOn); }

void cPassThruChannel::quarn_detach_and_sleep(const quarn_address& address, uint32_t mode)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    uint8_t frame[kSleepChannelSize];
    const size_t length = encode_sleep_channel(frame, owner->request_header(address), mode);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_detach_and_sleep(const quarn_address& address, uint32_t mode, const PASSTHRU_MSG* mask,
                                              const PASSTHRU_MSG* pattern)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    uint8_t frame[kSleepChannelSize];
    const size_t length = encode_sleep_channel(frame, owner->request_header(address), mode, *mask, *pattern);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, length, reply);
}

void cPassThruChannel::quarn_pin_attach(const quarn_address& address, const quarn_pins_t& pins_)
{
    owner->quarn_pin_control(address, true, pins_.pinMajor, pins_.pinMinor);
}

void cPassThruChannel::quarn_pin_detatch(const quarn_address& address, const quarn_pins_t& pins_)
{
    owner->quarn_pin_control(address, false, pins_.pinMajor, pins_.pinMinor);
}

int cPassThruChannel::quarn_outbound_one_piece(const quarn_address& address, const PASSTHRU_MSG* msgs, uint16_t tid,
                                               uint16_t left, unsigned long timeout)
{
    // Returns -1 for a message too large for a record, without touching the fifo. Otherwise the
    // result is that of frame_send.
    if (!record_fits(msgs[0]))
        return -1;
    // A local record, so the batch in outboundRecords and its window stay valid.
    CAN_OUTBOUND_MSG record;
    record.length = encode_outbound_data(record.data, address, msgs[0], tid, left, static_cast<uint32_t>(timeout));
    return owner->fifo.frame_send(record.data, record.length);
}

int cPassThruChannel::quarn_outbound_as_many_as_possible(const quarn_address& address, const PASSTHRU_MSG* msgs,
                                                         uint16_t tid, uint16_t left, unsigned long timeout)
{
    // Both addresses are the same, so it makes no difference which one a message's ProtocolID
    // selects.
    return quarn_outbound_as_many_as_possible(address, 0, address, msgs, tid, left, timeout);
}

int cPassThruChannel::quarn_outbound_as_many_as_possible(const quarn_address& address, protocol_id_t otherProtocol,
                                                         const quarn_address& otherAddress, const PASSTHRU_MSG* msgs,
                                                         uint16_t tid, uint16_t left, unsigned long timeout)
{
    cOutboundShared::sWindow& window = outbound.window;
    cOutboundRecords& records = outbound.records;
    const unsigned room = outbound.room != 0 ? outbound.room : kOutboundRecords;
    if (window.first != nullptr && msgs >= window.first && msgs < window.first + window.filled) {
        const unsigned offset = static_cast<unsigned>(msgs - window.first);
        return owner->fifo.msgs_send(records + offset, std::min(window.filled - offset, room));
    }
    const unsigned limit = std::min<unsigned>({left, kOutboundRecords, room});
    unsigned count = 0;
    while (count < limit && record_fits(msgs[count])) {
        const quarn_address& to = msgs[count].ProtocolID == otherProtocol ? otherAddress : address;
        records[count].length = encode_outbound_data(records[count].data, to, msgs[count], tid,
                                                     static_cast<uint16_t>(left - count),
                                                     static_cast<uint32_t>(timeout));
        ++count;
    }
    if (count == 0)
        return limit == 0 ? 0 : -1;
    window = {msgs, count};
    return owner->fifo.msgs_send(records, count);
}
