#include "pt_chan.h"

#include <algorithm>
#include <cstring>

#include "pt_device.h"
#include "pt_error.h"
#include "pt_log.h"

namespace {

bool is_iso15765_protocol(uint32_t ProtocolID)
{
    return ProtocolID == ISO15765 || ProtocolID == ISO15765_PS || ProtocolID == SW_ISO15765_PS ||
           ProtocolID == FT_ISO15765_PS;
}

// The bits of a transmitted message's TxFlags that its confirmations carry as RxStatus.
uint32_t confirmed_bits(const PASSTHRU_MSG& msg) { return msg.TxFlags & (ISO15765_ADDR_TYPE | CAN_29BIT_ID); }

} // namespace

// Pattern and mask are copied whole, so the filter does not depend on the caller's buffers
// afterwards.
cFilter::cFilter(const PASSTHRU_MSG& pattern, const PASSTHRU_MSG& mask, uint32_t FilterID, uint32_t handle)
    : filterId(FilterID), firmwareHandle(handle), patternSize(pattern.DataSize), patternMsg(pattern), maskMsg(mask)
{
}

cPeriodicMessage::cPeriodicMessage(uint32_t MsgID, uint32_t handle, const PASSTHRU_MSG& message)
    : msgId(MsgID), firmwareHandle(handle), msg(message)
{
}

cRepeatMessage::cRepeatMessage(uint32_t MsgID, uint32_t handle, const REPEAT_MSG_SETUP& setup_)
    : msgId(MsgID), firmwareHandle(handle), setup(setup_)
{
}

cPassThruChannel::cPassThruChannel()
    : owner(nullptr), channelId(0), awake(0), pins{0, 0}, connectFlags(0), baudRate(0),
      messageBuf(nullptr, messageBufOverflow), messageBufOverflow(false), loopbackEnabled(false),
      loopbackBuf(nullptr, cVFrameFIFO_lbdata::kCapacity, loopbackBufOverflow), loopbackBufOverflow(false)
{
    quarnError error(nullptr);
    error.stream << "cPassThruChannel::cPassThruChannel(): Never call this constructor";
    throw quarnErrorBase(error);
}

cPassThruChannel::cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags)
    : cPassThruChannel(device, ChannelID, ConnectFlags, 0ul, quarn_pins_t{0, 0})
{
    // The constructor delegated to has already set awake to 1, so this has to happen in the body.
    // Without a baud rate the channel starts asleep, and channel_check refuses it at the awake
    // step until awake is 1.
    awake = 0;
}

cPassThruChannel::cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags,
                                   const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, 0ul, pins_)
{
    awake = 0;
}

cPassThruChannel::cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags,
                                   unsigned long baud)
    : cPassThruChannel(device, ChannelID, ConnectFlags, baud, quarn_pins_t{0, 0})
{
}

cPassThruChannel::cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags,
                                   unsigned long baud, const quarn_pins_t& pins_)
    : owner(device), channelId(ChannelID), awake(1), pins(pins_), connectFlags(ConnectFlags),
      baudRate(static_cast<uint32_t>(baud)), messageBuf(device, messageBufOverflow),
      messageBufOverflow(false), loopbackEnabled(false),
      loopbackBuf(device, cVFrameFIFO_lbdata::kCapacity, loopbackBufOverflow), loopbackBufOverflow(false)
{
}

cPassThruChannel::~cPassThruChannel() = default;

void cPassThruChannel::data_accept_analog(const sAnalogRecord& record) { data_accept(record); }

void cPassThruChannel::receive_queue_clear() { messageBuf.data_clear(); }

void cPassThruChannel::receive_queue_shutdown() { messageBuf.shutdown(); }

size_t cPassThruChannel::receive(PASSTHRU_MSG* msgs, size_t count, unsigned long timeout)
{
    return messageBuf.data_obtain(msgs, count, timeout);
}

bool cPassThruChannel::receive_overflowed() { return messageBuf.take_overflow(); }

uint32_t cPassThruChannel::registered_id() const { return channelId; }

bool cPassThruChannel::being_removed() const { return removing; }

cRegisteredDevice& cPassThruChannel::registered_owner() const { return *owner; }

void cPassThruChannel::detach()
{
    removing = true;
    removeYourselfFromDeviceByAddressList();
    receive_queue_shutdown();
}

void cPassThruChannel::data_accept(const j2534_struct_t& record, protocol_id_t ProtocolID)
{
    const uint32_t mask = maskForRxStatus();
    // ExtraDataIndex is the length copied below, so it must fit both the record and the message
    // buffer. A status bit outside the channel's mask also condemns the record, since it is then
    // not one this channel can receive.
    if (record.ExtraDataIndex > record.DataSize || record.ExtraDataIndex > PASSTHRU_MSG_DATA_SIZE ||
        (record.RxStatusTxFlags & ~mask) != 0) {
        log_line("!! Dropped inbound record: RxStatus %08x DataSize %d ExtraDataIndex %d", record.RxStatusTxFlags,
                 record.DataSize, record.ExtraDataIndex);
        return;
    }
    PASSTHRU_MSG msg;
    msg.ProtocolID = ProtocolID;
    msg.RxStatus = record.RxStatusTxFlags & mask;
    msg.TxFlags = 0;
    msg.Timestamp = record.Timestamp;
    // Bytes behind ExtraDataIndex are not passed on: a record with DataSize 10 and ExtraDataIndex
    // 8 becomes a message of 8 bytes.
    msg.DataSize = msg.ExtraDataIndex = record.ExtraDataIndex;
    memcpy(msg.Data, record.Data, record.ExtraDataIndex);
    messageBuf.data_accept(&msg);
}

void cPassThruChannel::data_accept_TXmsg(const j2534_struct_t& record, protocol_id_t ProtocolID)
{
    if (record.ExtraDataIndex > record.DataSize || record.ExtraDataIndex > PASSTHRU_MSG_DATA_SIZE) {
        log_line("!! Dropped echo record: DataSize %d ExtraDataIndex %d", record.DataSize, record.ExtraDataIndex);
        return;
    }
    PASSTHRU_MSG msg;
    msg.ProtocolID = ProtocolID;
    // Unlike in data_accept, bits outside the mask do not drop the record. The field holds
    // transmit flags here, so they are masked out of RxStatus and kept whole in TxFlags.
    msg.RxStatus = (record.RxStatusTxFlags & maskForRxStatus()) | TX_MSG_TYPE;
    msg.TxFlags = record.RxStatusTxFlags;
    msg.Timestamp = record.Timestamp;
    msg.DataSize = msg.ExtraDataIndex = record.ExtraDataIndex;
    memcpy(msg.Data, record.Data, record.ExtraDataIndex);
    messageBuf.data_accept(&msg);
}

void cPassThruChannel::data_accept(const sAnalogRecord& record)
{
    // The samples of one message at most.
    if (record.samples.size > PASSTHRU_MSG_DATA_SIZE) {
        log_line("!! Dropped analog record of %d sample bytes", record.samples.size);
        return;
    }
    PASSTHRU_MSG msg;
    msg.ProtocolID = ANALOG_IN_1;
    msg.RxStatus = 0;
    msg.TxFlags = 0;
    msg.Timestamp = record.timestamp;
    msg.DataSize = msg.ExtraDataIndex = static_cast<uint32_t>(record.samples.size);
    memcpy(msg.Data, record.samples.data, msg.DataSize);
    messageBuf.data_accept(&msg);
}

void cPassThruChannel::indication_accept(const inbound_indication_t& indication)
{
    switch (indication.code) {
    case iMsgTxDone:
        confirm_tx_done(indication);
        return;
    case iMsgTxDonePeriodic:
        confirm_periodic_tx_done(indication);
        return;
    case iMsgRxQueueOvflw:
        log_line("!! Firmware sent an iMsgRxQueueOvflw indicating that it lost a message");
        messageBuf.raise_overflow();
        return;
    default:
        return;
    }
}

void cPassThruChannel::confirm_tx_done(const inbound_indication_t& indication)
{
    const uint16_t major = indication.h.major_transaction_id;
    const uint16_t minor = indication.h.minor_transaction_id;
    // Only a write's last confirmation reaches the response queue by itself.
    if (outbound.file_tx_done(major, minor))
        owner->respFifo.data_accept(&indication, sizeof indication);
    // Draining towards a confirmation that matches nothing would drop later writes' entries.
    if (!loopbackBuf.data_holds(major, minor)) {
        log_line("!! loopbackBuf holds nothing for wire t=%d:%d", major, minor);
        return;
    }
    lbdata_t entry;
    for (;;) {
        if (loopbackBuf.data_obtain(entry) == 0) {
            log_line("loopbackBuf is now empty, how did that happen??");
            return;
        }
        if (entry.major_transaction_id == major && entry.minor_transaction_id == minor)
            break;
        log_line("loopbackBuf head t=%d:%d didn't match wire t=%d:%d", entry.major_transaction_id,
                 entry.minor_transaction_id, major, minor);
    }
    const PASSTHRU_MSG& msg = entry.msg;
    if (is_iso15765_protocol(msg.ProtocolID)) {
        echo_single_frame_to_can_part(msg, indication.timestamp);
        queue_tx_indication(msg, indication.timestamp);
    }
    if (loopbackEnabled)
        queue_echo(msg, indication.timestamp);
}

void cPassThruChannel::confirm_periodic_tx_done(const inbound_indication_t& indication)
{
    // The handle lies in inbound_indication_with_id_t, so the reference must really be the head of
    // one. indication_accept calls this for iMsgTxDonePeriodic alone, and other codes must not be
    // routed here.
    const auto& withId = reinterpret_cast<const inbound_indication_with_id_t&>(indication);
    PASSTHRU_MSG msg;
    if (!quarn_get_pmsg_for_periodic_txdone(withId, msg)) {
        log_line("!! Periodic TX Done id=%d unrecognized", withId.handle);
        return;
    }
    // Here the channel class decides through the hook, not the message's protocol as in
    // confirm_tx_done. The base answer is false, leaving just the loopback echo.
    if (confirms_periodics_with_tx_indication())
        queue_tx_indication(msg, indication.timestamp);
    if (loopbackEnabled)
        queue_echo(msg, indication.timestamp);
}

// Does nothing by default, so confirm_tx_done can call it for every ISO 15765 message. A channel
// with a CAN part overrides it.
void cPassThruChannel::echo_single_frame_to_can_part(const PASSTHRU_MSG&, uint32_t) {}

bool cPassThruChannel::confirms_periodics_with_tx_indication() const { return false; }

void cPassThruChannel::queue_tx_indication(const PASSTHRU_MSG& sent, uint32_t timestamp)
{
    PASSTHRU_MSG msg;
    msg.ProtocolID = sent.ProtocolID;
    msg.RxStatus = TX_MSG_TYPE | TX_INDICATION | confirmed_bits(sent);
    msg.TxFlags = sent.TxFlags;
    msg.Timestamp = timestamp;
    // An indication names the address and carries no payload: the 4 bytes of the CAN ID, plus the
    // extended address byte when ISO15765_ADDR_TYPE is set. A 20-byte message sent with that flag
    // is thus indicated with DataSize 5, and ExtraDataIndex is 0.
    msg.DataSize = (sent.TxFlags & ISO15765_ADDR_TYPE) != 0 ? 5 : 4;
    msg.ExtraDataIndex = 0;
    memcpy(msg.Data, sent.Data, msg.DataSize);
    messageBuf.data_accept(&msg);
}

void cPassThruChannel::queue_echo(const PASSTHRU_MSG& sent, uint32_t timestamp)
{
    PASSTHRU_MSG msg;
    // The size is capped because it is the copy length for a fixed array; a larger DataSize would
    // run past the end of both messages.
    const uint32_t size = std::min<uint32_t>(sent.DataSize, PASSTHRU_MSG_DATA_SIZE);
    msg.ProtocolID = sent.ProtocolID;
    // The echo carries the full data and lacks TX_INDICATION, which is how a caller tells it from
    // the indication for the same message. TX_MSG_TYPE sets both apart from received traffic.
    msg.RxStatus = TX_MSG_TYPE | confirmed_bits(sent);
    msg.TxFlags = sent.TxFlags;
    msg.Timestamp = timestamp;
    msg.DataSize = msg.ExtraDataIndex = size;
    memcpy(msg.Data, sent.Data, size);
    messageBuf.data_accept(&msg);
}
