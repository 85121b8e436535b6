// The firmware requests that concern one channel resource, and the outbound data records of a
// write. Every request names its resource explicitly, so that a channel with two resources
// reaches each of them.
#include <algorithm>
#include <boost/format.hpp>
#include <cstring>

#include "pt_bytes.h"
#include "pt_chan.h"
#include "pt_chan_checks.h"
#include "pt_device.h"
#include "pt_error.h"

namespace {

bool record_fits(const PASSTHRU_MSG& msg) { return msg.DataSize <= cPassThruChannel::kOutboundDataMax; }

} // namespace

size_t cPassThruChannel::request(void* frame, size_t length, uint8_t (&reply)[kChannelReplySize])
{
    const size_t received = owner->quarn_request(frame, length, reply, kChannelReplySize, nullptr);
    require_success(reply, received);
    return received;
}

void cPassThruChannel::require_success(const uint8_t (&reply)[kChannelReplySize], size_t received) const
{
    if (read_u32(reply + kRespRetvalOffset) != eSuccess)
        throw quarnError(owner, reinterpret_cast<const resp_general_t*>(reply), received);
}

void cPassThruChannel::require_reply_length(size_t received, size_t needed) const
{
    if (received >= needed)
        return;
    quarnError error(owner);
    error.stream << "Firmware response of " << received << " bytes is too short";
    throw quarnErrorBase(error);
}

void cPassThruChannel::quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud)
{
    uint8_t frame[20] = {};
    owner->quarn_header(frame, address, cOpenChannel);
    write_u32(frame + 12, ConnectFlags);
    write_u32(frame + 16, static_cast<uint32_t>(baud));
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud,
                                     const quarn_pins_t&)
{
    quarn_connect(address, ConnectFlags, baud);
}

void cPassThruChannel::quarn_reconnect(quarn_address address, uint32_t ConnectFlags)
{
    uint8_t frame[16] = {};
    owner->quarn_header(frame, address, cWakeOpenChannel);
    write_u32(frame + 12, ConnectFlags);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_reconnect(quarn_address address, uint32_t ConnectFlags, const quarn_pins_t&)
{
    quarn_reconnect(address, ConnectFlags);
}

void cPassThruChannel::quarn_activate(quarn_address address)
{
    uint8_t frame[kWireHeaderSize] = {};
    owner->quarn_header(frame, address, cWakeChannelRelease);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_disconnect(const quarn_address& address)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    uint8_t frame[kWireHeaderSize] = {};
    owner->quarn_header(frame, address, cCloseChannel);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_set_param_at(const quarn_address& address, uint32_t param, uint32_t value)
{
    uint8_t frame[20] = {};
    owner->quarn_header(frame, address, cSetValue);
    write_u32(frame + 12, param);
    write_u32(frame + 16, value);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_get_param_at(const quarn_address& address, uint32_t param, uint32_t& value)
{
    uint8_t frame[16] = {};
    owner->quarn_header(frame, address, cGetValue);
    write_u32(frame + 12, param);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, sizeof frame, reply);
    require_reply_length(received, kRespValueOffset + sizeof value);
    value = read_u32(reply + kRespValueOffset);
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
    uint8_t frame[kPeriodicEntryHead + kEntrySizeFieldMax] = {};
    owner->quarn_header(frame, address, cTableAddEntry);
    write_u32(frame + 12, tablePeriodic);
    write_u32(frame + 16, static_cast<uint32_t>(TimeInterval));
    write_u32(frame + 20, msg.TxFlags);
    frame[24] = static_cast<uint8_t>(msg.DataSize);
    memcpy(frame + kPeriodicEntryHead, msg.Data, msg.DataSize);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received =
        owner->quarn_request_periodic(frame, kPeriodicEntryHead + msg.DataSize, reply, kChannelReplySize, msg, MsgID);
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

slot_reservation cPassThruChannel::reserve_filter_slot(const std::function<size_t()>& entered, size_t limit,
                                                      uint32_t FilterID)
{
    held_lock<const Lock> guard(slotLock);
    if (filterSlots.full(entered(), limit))
        j2534_fail(ERR_EXCEEDED_LIMIT, boost::format("Only %d filters are permitted total") % limit, owner);
    filterSlots.take(FilterID);
    return slot_reservation(slotLock, filterSlots, FilterID);
}

void cPassThruChannel::quarn_start_repeat_msg(const quarn_address& address, const REPEAT_MSG_SETUP& setup,
                                              uint32_t MsgID)
{
    require_entry_size_field(owner, "Repeat message", setup.RepeatMsgData[0].DataSize);
    require_entry_size_field(owner, "Repeat pattern", setup.RepeatMsgData[1].DataSize);
    uint64_t length = kRepeatEntryHead;
    for (const PASSTHRU_MSG& part : setup.RepeatMsgData)
        length += part.DataSize;
    require_entry_frame(owner, "Repeat", length);
    uint8_t frame[kEntryFrameMax] = {};
    owner->quarn_header(frame, address, cTableAddEntry);
    write_u32(frame + 12, tableRepeat);
    write_u32(frame + 16, setup.TimeInterval);
    write_u32(frame + 20, setup.RepeatMsgData[0].TxFlags);
    frame[24] = static_cast<uint8_t>(setup.RepeatMsgData[0].DataSize);
    frame[25] = static_cast<uint8_t>(setup.RepeatMsgData[1].DataSize);
    frame[26] = static_cast<uint8_t>(setup.Condition);
    size_t at = kRepeatEntryHead;
    for (const PASSTHRU_MSG& part : setup.RepeatMsgData) {
        memcpy(frame + at, part.Data, part.DataSize);
        at += part.DataSize;
    }
    uint8_t reply[kChannelReplySize] = {};
    const size_t received =
        owner->quarn_request_repeat(frame, static_cast<size_t>(length), reply, kChannelReplySize, setup, MsgID);
    require_success(reply, received);
}

void cPassThruChannel::table_remove(const quarn_address& address, uint32_t table, uint32_t handle)
{
    uint8_t frame[20] = {};
    owner->quarn_header(frame, address, cTableRemoveEntry);
    write_u32(frame + 12, table);
    write_u32(frame + 16, handle);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::table_clear(const quarn_address& address, uint32_t table)
{
    uint8_t frame[16] = {};
    owner->quarn_header(frame, address, cTableClear);
    write_u32(frame + 12, table);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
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
    uint8_t frame[24] = {};
    owner->quarn_header(frame, address, cIoctl);
    write_u32(frame + 12, ioctlQueryRepeat);
    write_u32(frame + 20, handle);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, sizeof frame, reply);
    require_reply_length(received, kReplyRunningOffset + 1);
    running = reply[kReplyRunningOffset] != 0;
}

void cPassThruChannel::ioctl_request(const quarn_address& address, uint32_t subcode)
{
    uint8_t frame[16] = {};
    owner->quarn_header(frame, address, cIoctl);
    write_u32(frame + 12, subcode);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_clear_tx(const quarn_address& address) { ioctl_request(address, ioctlClearTx); }

void cPassThruChannel::quarn_clear_rx(const quarn_address& address)
{
    uint8_t frame[16] = {};
    owner->quarn_header(frame, address, cIoctl);
    write_u32(frame + 12, ioctlClearRx);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = owner->quarn_request_clear_rx(frame, sizeof frame, reply, kChannelReplySize);
    require_success(reply, received);
}

void cPassThruChannel::quarn_can_bus_on(const quarn_address& address) { ioctl_request(address, ioctlCanBusOn); }

void cPassThruChannel::quarn_detach_and_sleep(const quarn_address& address, uint32_t mode)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    uint8_t frame[kSleepFrameSize] = {};
    owner->quarn_header(frame, address, cSleepChannel);
    write_u32(frame + 12, mode);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
}

void cPassThruChannel::quarn_detach_and_sleep(const quarn_address& address, uint32_t mode, const PASSTHRU_MSG* mask,
                                              const PASSTHRU_MSG* pattern)
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    // The mask's size says how much of both messages counts, up to what the fields hold.
    const uint32_t copied = std::min(mask->DataSize, kSleepTriggerFieldSize);
    uint8_t frame[kSleepFrameSize] = {};
    owner->quarn_header(frame, address, cSleepChannel);
    write_u32(frame + 12, mode);
    write_u32(frame + 28, mask->TxFlags);
    write_u32(frame + 32, mask->DataSize);
    memcpy(frame + 36, pattern->Data, copied);
    memcpy(frame + 48, mask->Data, copied);
    uint8_t reply[kChannelReplySize] = {};
    request(frame, sizeof frame, reply);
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
    if (!record_fits(msgs[0]))
        return -1;
    CAN_OUTBOUND_MSG record;
    record.length = encode_outbound_data(record.data, address, msgs[0], tid, left, static_cast<uint32_t>(timeout));
    return owner->fifo.frame_send(record.data, record.length);
}

int cPassThruChannel::quarn_outbound_as_many_as_possible(const quarn_address& address, const PASSTHRU_MSG* msgs,
                                                         uint16_t tid, uint16_t left, unsigned long timeout)
{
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
