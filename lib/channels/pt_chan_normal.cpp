#include "pt_chan_normal.h"

#include <cstdio>
#include <cstring>

#include <boost/format.hpp>

#include "pt_chan_checks.h"
#include "pt_chan_cleanup.h"
#include "pt_chan_pins.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_responses.h"
#include "pt_table_entries.h"

namespace {

// Resources whose pins the firmware switches only on request.
bool needs_pin_attach(protocol_id_t ProtocolID, const quarn_address& address)
{
    switch (ProtocolID) {
    case SW_ISO15765_PS:
    case SW_CAN_PS:
    case FT_CAN_PS:
    case FT_ISO15765_PS:
    case ZR_LIN_PS:
        return true;
    default:
        break;
    }
    // For the remaining protocols the address decides, so the answer can change when the channel
    // moves to another resource.
    const cQuarnAddress at(address);
    return at == cQuarnAddress{0x01, 0xC5} || at == cQuarnAddress{0x01, 0xC6} || at == cQuarnAddress{0x01, 0xE5} ||
           at == cQuarnAddress{0x01, 0xE6};
}

// Stops at the smaller of size and the data array, so a size that is too large cannot lead past
// the message. The buffer fits a space, two hex digits and the terminator exactly.
void dump_bytes(std::ostream& os, const char* label, const PASSTHRU_MSG& msg, uint32_t size)
{
    os << "      " << label << "   \\__";
    char byte[4];
    for (uint32_t i = 0; i < size && i < PASSTHRU_MSG_DATA_SIZE; ++i) {
        snprintf(byte, sizeof byte, " %02x", msg.Data[i]);
        os << byte;
    }
    os << '\n';
}

// Takes no lock itself; the caller has to hold the one that guards the map. The mask is printed
// with the pattern's size.
void dump_filters(std::ostream& os, const std::map<uint32_t, cFilter>& filters, const char* kind)
{
    os << "    " << filters.size() << ' ' << kind << " filters\n";
    for (const auto& entry : filters) {
        const cFilter& filter = entry.second;
        os << "      Pass[" << filter.filterId << "] hdev=" << filter.firmwareHandle << '\n';
        dump_bytes(os, "Mask", filter.maskMsg, filter.patternSize);
        dump_bytes(os, "Pttn", filter.patternMsg, filter.patternSize);
    }
}

} // namespace

cPassThruChannelNormal::cPassThruChannelNormal(protocol_id_t ProtocolID, quarn_address address_)
    : protocolId(ProtocolID), address(address_)
{
}

// kNoAddress marks the channel as closed: isOpen() is false and the device's address list does not
// take it until an address is set.
cPassThruChannelNormal::cPassThruChannelNormal(protocol_id_t ProtocolID)
    : cPassThruChannelNormal(ProtocolID, kNoAddress)
{
}

cPassThruChannelNormal::~cPassThruChannelNormal() = default;

bool cPassThruChannelNormal::isOpen() const { return cQuarnAddress(address) != kNoAddress; }

bool cPassThruChannelNormal::isSameAddress(const quarn_address& other) const
{
    return cQuarnAddress(address) == cQuarnAddress(other);
}

bool cPassThruChannelNormal::isSameProtocolID(uint32_t ProtocolID) const { return protocolId == ProtocolID; }

void cPassThruChannelNormal::addYourselfToDeviceByAddressList()
{
    if (cQuarnAddress(address) == kNoAddress)
        return;
    auto& channels = owner->channelsByAddress;
    held_lock<Lock> guard(channels);
    // A channel being removed was taken out under this lock, and must not come back.
    if (!removing)
        channels.emplace(address, static_cast<cInboundSink*>(static_cast<cPassThruChannel*>(this)));
}

void cPassThruChannelNormal::removeYourselfFromDeviceByAddressList()
{
    auto& channels = owner->channelsByAddress;
    const cInboundSink* self = static_cast<const cPassThruChannel*>(this);
    held_lock<Lock> guard(channels);
    for (auto it = channels.begin(); it != channels.end();)
        it = it->second == self ? channels.erase(it) : std::next(it);
}

protocol_id_t cPassThruChannelNormal::getProtocolIDSpecial() const { return protocolId; }

void cPassThruChannelNormal::quarn_activate() { cPassThruChannel::quarn_activate(address); }

void cPassThruChannelNormal::quarn_disconnect() { cPassThruChannel::quarn_disconnect(address); }

void cPassThruChannelNormal::quarn_detach_and_sleep(uint32_t mode)
{
    cPassThruChannel::quarn_detach_and_sleep(address, mode);
}

void cPassThruChannelNormal::quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask,
                                                    const PASSTHRU_MSG* pattern)
{
    cPassThruChannel::quarn_detach_and_sleep(address, mode, mask, pattern);
}

void cPassThruChannelNormal::quarn_pin_attach(const quarn_pins_t& pins_)
{
    cPassThruChannel::quarn_pin_attach(address, pins_);
}

void cPassThruChannelNormal::quarn_pin_detatch(const quarn_pins_t& pins_)
{
    cPassThruChannel::quarn_pin_detatch(address, pins_);
}

// Hands on the channel's own protocolId, which the base version takes as a separate argument.
void cPassThruChannelNormal::data_accept(const j2534_struct_t& record)
{
    cPassThruChannel::data_accept(record, protocolId);
}

void cPassThruChannelNormal::data_accept_TXmsg(const j2534_struct_t& record)
{
    cPassThruChannel::data_accept_TXmsg(record, protocolId);
}

int cPassThruChannelNormal::quarn_outbound_one_piece(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                                     unsigned long timeout)
{
    return cPassThruChannel::quarn_outbound_one_piece(address, msgs, tid, left, timeout);
}

int cPassThruChannelNormal::quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid,
                                                               uint16_t left, unsigned long timeout)
{
    return cPassThruChannel::quarn_outbound_as_many_as_possible(address, msgs, tid, left, timeout);
}

void cPassThruChannelNormal::quarn_clear_tx() { cPassThruChannel::quarn_clear_tx(address); }

void cPassThruChannelNormal::quarn_clear_rx() { cPassThruChannel::quarn_clear_rx(address); }

void cPassThruChannelNormal::quarn_get_param(e_quarn_param parameter, uint32_t& value)
{
    cPassThruChannel::quarn_get_param_at(address, parameter, value);
}

void cPassThruChannelNormal::quarn_set_param(e_quarn_param parameter, uint32_t value)
{
    cPassThruChannel::quarn_set_param_at(address, parameter, value);
}

void cPassThruChannelNormal::quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval,
                                                      uint32_t& MsgID)
{
    MsgID = periodicMsgs.new_id();
    cPassThruChannel::quarn_start_periodic_msg(address, msg, TimeInterval, MsgID);
}

void cPassThruChannelNormal::quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID)
{
    enter_periodic(MsgID, [&] { periodicMsgs.add(MsgID, handle, msg); });
}

void cPassThruChannelNormal::quarn_stop_periodic_msg(uint32_t MsgID)
{
    const uint32_t handle = periodicMsgs.firmware_handle(owner, MsgID);
    cPassThruChannel::quarn_stop_periodic_msg(address, handle);
    periodicMsgs.forget(MsgID, handle);
}

void cPassThruChannelNormal::quarn_clear_periodic_msg()
{
    cPassThruChannel::quarn_clear_periodic_msg(address);
    periodicMsgs.clear();
}

void cPassThruChannelNormal::quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID)
{
    MsgID = repeatMsgs.new_id();
    cPassThruChannel::quarn_start_repeat_msg(address, setup, MsgID);
}

void cPassThruChannelNormal::quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle,
                                                         uint32_t MsgID)
{
    repeatMsgs.add(MsgID, handle, setup);
}

void cPassThruChannelNormal::quarn_stop_repeat_msg(uint32_t MsgID)
{
    const uint32_t handle = repeatMsgs.firmware_handle(owner, MsgID);
    cPassThruChannel::quarn_stop_repeat_msg(address, handle);
    repeatMsgs.forget(MsgID, handle);
}

void cPassThruChannelNormal::quarn_query_repeat_msg(uint32_t MsgID, bool& running)
{
    cPassThruChannel::quarn_query_repeat_msg(address, repeatMsgs.firmware_handle(owner, MsgID), running);
}

void cPassThruChannelNormal::quarn_clear_repeat_msg()
{
    cPassThruChannel::quarn_clear_repeat_msg(address);
    repeatMsgs.clear();
}

bool cPassThruChannelNormal::quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                                                PASSTHRU_MSG& msg) const
{
    return periodicMsgs.copy_of_handle(indication.handle, &cPeriodicMessage::msg, msg);
}

size_t cPassThruChannelNormal::periodic_total() const { return periodic_count(); }

// Both sizes are read under one guard, so the sum belongs to a single moment.
size_t cPassThruChannelNormal::passblock_filter_count() const
{
    held_lock<const Lock> guard(listsLock);
    return passFilters.size() + blockFilters.size();
}

size_t cPassThruChannelNormal::periodic_count() const { return periodicMsgs.size(); }

// Takes listsLock itself, which is why operator<< calls it before taking that lock.
void cPassThruChannelNormal::dump_passblock_filters(std::ostream& os) const
{
    held_lock<const Lock> guard(listsLock);
    dump_filters(os, blockFilters, "block");
    dump_filters(os, passFilters, "pass");
}

void cPassThruChannelNormal::quarn_start_passblock_filter(uint32_t FilterType, const PASSTHRU_MSG& mask,
                                                          const PASSTHRU_MSG& pattern, uint32_t& FilterID)
{
    if (FilterType != PASS_FILTER && FilterType != BLOCK_FILTER)
        return;
    require_entry_size_field(owner, "Filter pattern", pattern.DataSize);
    require_entry_frame(owner, "Filter", filter_entry_length(mask, pattern));
    slot_reservation slot = [&] {
        held_lock<const Lock> guard(slotLock);
        if (owner->mode == cPassThruDevice::DEVICE_MODE_STRICT_J2534_1 &&
            passBlockSlots.full(passblock_filter_count(), kMaxPassBlockFiltersStrict))
            j2534_fail(ERR_EXCEEDED_LIMIT, "Only 10 filters are permitted total", owner);
        return slot_reservation(slotLock, passBlockSlots, passBlockSlots.take());
    }();
    uint8_t frame[kFilterEntryMax];
    const uint32_t table = FilterType == PASS_FILTER ? tablePassFilter : tableBlockFilter;
    const size_t length = encode_filter_entry(frame, owner->request_header(address), table,
                                              static_cast<uint8_t>(FilterType), mask, pattern);
    uint8_t reply[kChannelReplySize] = {};
    const size_t received = request(frame, length, reply);
    const uint32_t handle = require_reply(decode_table_handle_reply(reply, received), received);
    slot.commit([&] {
        held_lock<const Lock> lock(listsLock);
        auto& filters = FilterType == PASS_FILTER ? passFilters : blockFilters;
        FilterID = quarnDLL.allocate_handle(filters);
        filters.emplace(FilterID, cFilter(pattern, mask, FilterID, handle));
    });
}

// The caller does not say which kind of filter it means, so both maps are searched, and the hit
// fixes the firmware table as well as the handle. Both are copied out, since the iterators may not
// be used once the lock is released.
void cPassThruChannelNormal::quarn_stop_msg_filter(uint32_t FilterID)
{
    uint32_t table;
    uint32_t handle;
    {
        held_lock<const Lock> guard(listsLock);
        auto pass = passFilters.find(FilterID);
        auto block = blockFilters.find(FilterID);
        if (pass != passFilters.end()) {
            table = tablePassFilter;
            handle = pass->second.firmwareHandle;
        } else if (block != blockFilters.end()) {
            table = tableBlockFilter;
            handle = block->second.firmwareHandle;
        } else {
            // Leaves the function, so table and handle are set whenever the request below is
            // reached.
            j2534_fail(ERR_INVALID_FILTER_ID, boost::format("Invalid FilterID: %d") % FilterID, owner);
        }
    }
    // Runs without the lock and before the erase; if it throws, the filter keeps its FilterID.
    table_remove(address, table, handle);
    held_lock<const Lock> guard(listsLock);
    (table == tablePassFilter ? passFilters : blockFilters).erase(FilterID);
}

// Each table is cleared on the firmware and then on the host before the next one starts. If the
// block table's request throws, the pass filters are already gone on both sides and the block
// filters are still listed.
void cPassThruChannelNormal::quarn_clear_msg_filter()
{
    table_clear(address, tablePassFilter);
    {
        held_lock<const Lock> guard(listsLock);
        passFilters.clear();
    }
    table_clear(address, tableBlockFilter);
    held_lock<const Lock> guard(listsLock);
    blockFilters.clear();
}

void cPassThruChannelNormal::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    if (parameter != J1962_PINS)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    // Major pin in the high byte, minor pin in the low byte: pins 6 and 14 give 0x060E.
    value = (pins.pinMajor & 0xFF) << 8 | (pins.pinMinor & 0xFF);
}

// The pins are the one setting handled here; any other parameter throws before the channel is
// touched.
void cPassThruChannelNormal::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    if (parameter != J1962_PINS)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    set_j1962_pins(value);
}

void cPassThruChannelNormal::set_j1962_pins(uint32_t value)
{
    const quarn_pins_t wanted = j1962_pins_of(value);
    const cInboundSink* self = static_cast<cPassThruChannel*>(this);
    quarn_address resource;
    allocation_claim claim = j1962_pins_claim(owner, self, pins, protocolId, connectFlags, wanted, resource);
    if (awake == 1)
        quarn_connect(resource, connectFlags, baudRate);
    else
        quarn_reconnect(resource, connectFlags);
    // This channel's own entries and pins, also as the CAN part of a mixed channel.
    claim.commit([&] {
        address = resource;
        pins = wanted;
        cPassThruChannelNormal::addYourselfToDeviceByAddressList();
    });
    try {
        if (needs_pin_attach(protocolId, address))
            cPassThruChannelNormal::quarn_pin_attach(pins);
    } catch (...) {
        // Back to how the channel was: no pins, no resource, nothing left open on the firmware.
        // The resource stays counted as taken until it is closed.
        if (!current_error_is_broken()) {
            try {
                cPassThruChannel::quarn_disconnect(address);
            } catch (...) {
                // The first error is the caller's; the close was only tidying up.
            }
        }
        held_lock<const Lock> guard(owner->allocationLock);
        pins = quarn_pins_t{0, 0};
        cPassThruChannelNormal::removeYourselfFromDeviceByAddressList();
        address = kNoAddress;
        throw;
    }
}

void cPassThruChannelNormal::dbug_dumpstate(std::ostream& os) const { os << *this; }

std::ostream& operator<<(std::ostream& os, const cPassThruChannelNormal& channel)
{
    os << "  chan[" << channel.channelId << "]: Protocol=" << channel.protocolId << '\n';
    channel.dump_passblock_filters(os);
    os << "    Message buf has:\n" << channel.messageBuf;
    os << "      Loopback " << (channel.loopbackEnabled ? "enabled" : "disabled") << '\n';
    if (channel.loopbackEnabled)
        os << "    Loopback buf has:\n" << channel.loopbackBuf;
    os << "    " << channel.periodicMsgs.size() << " periodic messages\n";
    return os;
}
