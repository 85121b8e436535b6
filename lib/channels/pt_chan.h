// The abstract root of every protocol channel. The device, the registry, the resource checks and
// the exported functions reach a channel only through this interface. It is always inherited
// virtually, so that a channel made of an ISO 15765 part and a CAN part holds one copy of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include "j2534.h"
#include "pt_address.h"
#include "pt_codes.h"
#include "pt_device.h"
#include "pt_enums.h"
#include "pt_inbound_sink.h"
#include "pt_outbound_shared.h"
#include "pt_registered.h"
#include "pt_reservation.h"
#include "pt_responses.h"
#include "pt_vlenfifo.h"
#include "pt_wire.h"

// One pass or block filter.
struct cFilter {
    cFilter(const PASSTHRU_MSG& pattern, const PASSTHRU_MSG& mask, uint32_t FilterID, uint32_t handle);

    uint32_t filterId;
    uint32_t firmwareHandle;
    uint32_t patternSize;
    PASSTHRU_MSG patternMsg;
    PASSTHRU_MSG maskMsg;
};

// One running periodic message.
struct cPeriodicMessage {
    cPeriodicMessage(uint32_t MsgID, uint32_t handle, const PASSTHRU_MSG& message);

    uint32_t msgId;
    uint32_t firmwareHandle;
    PASSTHRU_MSG msg;
};

// One running repeat message.
struct cRepeatMessage {
    cRepeatMessage(uint32_t MsgID, uint32_t handle, const REPEAT_MSG_SETUP& setup_);

    uint32_t msgId;
    uint32_t firmwareHandle;
    REPEAT_MSG_SETUP setup;
};

class cPassThruChannel : public cInboundSink, public cRegisteredChannel {
public:
    // The firmware's table numbers and cIoctl sub-codes are in pt_codes.h.

    // The limits of one kind of message, handed to the typical message check.
    struct validate_t {
        uint32_t minDataSize;
        uint32_t maxDataSize;
        uint32_t protocolId;
        uint32_t allowedTxFlags;
    };

    static constexpr size_t kOutboundRecords = cOutboundRecords::kRecords;
    // A device record carries the 28-byte record head and at most this much data.
    static constexpr size_t kOutboundDataMax = kOutboundRecordData - kInboundDataHeadSize;

    // Exists only to fail: the most-derived class always names one of the forms below.
    cPassThruChannel();
    cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags);
    cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags, const quarn_pins_t& pins_);
    cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags, unsigned long baud);
    cPassThruChannel(cPassThruDevice* device, uint32_t ChannelID, uint32_t ConnectFlags, unsigned long baud,
                     const quarn_pins_t& pins_);
    // Sends nothing and leaves the device's address map alone: the registry cleans that first.
    ~cPassThruChannel() override;
    cPassThruChannel(const cPassThruChannel&) = delete;
    cPassThruChannel& operator=(const cPassThruChannel&) = delete;

    virtual bool isOpen() const = 0;
    virtual bool isSameAddress(const quarn_address& other) const = 0;
    virtual bool isSameProtocolID(uint32_t ProtocolID) const = 0;
    virtual void addYourselfToDeviceByAddressList() = 0;
    virtual void removeYourselfFromDeviceByAddressList() = 0;
    virtual protocol_id_t getProtocolIDSpecial() const = 0;
    virtual void quarn_activate() = 0;
    virtual void quarn_disconnect() = 0;
    virtual void quarn_detach_and_sleep(uint32_t mode) = 0;
    virtual void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const = 0;
    virtual void quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern) = 0;
    virtual void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const = 0;
    virtual int quarn_outbound_one_piece(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                         unsigned long timeout) = 0;
    // The number of records the link took.
    virtual int quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                                   unsigned long timeout) = 0;
    virtual void quarn_clear_tx() = 0;
    virtual void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const = 0;
    virtual void quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval, uint32_t& MsgID) = 0;
    virtual void quarn_stop_periodic_msg(uint32_t MsgID) = 0;
    virtual void quarn_clear_periodic_msg() = 0;
    // On a reader thread, for the firmware's positive reply to a periodic start.
    void quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID) override = 0;
    virtual void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const = 0;
    virtual void quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID) = 0;
    virtual void quarn_stop_repeat_msg(uint32_t MsgID) = 0;
    virtual void quarn_query_repeat_msg(uint32_t MsgID, bool& running) = 0;
    virtual void quarn_clear_repeat_msg() = 0;
    // On a reader thread, for the firmware's positive reply to a repeat start.
    void quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID) override = 0;
    virtual void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) = 0;
    virtual void quarn_setvalue(e_ioctl_config parameter, uint32_t value) = 0;
    virtual void quarn_stop_msg_filter(uint32_t FilterID) = 0;
    virtual void quarn_clear_msg_filter() = 0;
    virtual void quarn_clear_rx() = 0;
    virtual void quarn_get_param(e_quarn_param parameter, uint32_t& value) = 0;
    virtual void quarn_set_param(e_quarn_param parameter, uint32_t value) = 0;
    // A copy of the periodic message that the indication's firmware handle names; false when none.
    // A copy, because a caller may stop that message while the reader thread uses it.
    virtual bool quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                                    PASSTHRU_MSG& msg) const = 0;
    // Periodic messages entered and promised to starts in flight together: 10 at most.
    void enforce_total_number_periodics() const TS_EXCLUDES(slotLock);
    // The periodic messages entered in the channel's lists.
    virtual size_t periodic_total() const = 0;
    void dbug_dumpstate(std::ostream& os) const override = 0;
    virtual void quarn_pin_attach(const quarn_pins_t& pins_) = 0;
    virtual void quarn_pin_detatch(const quarn_pins_t& pins_) = 0;
    // On a reader thread: one inbound message record.
    void data_accept(const j2534_struct_t& record) override = 0;
    // On a reader thread: transmit confirmations, periodic confirmations, receive overflow.
    void indication_accept(const inbound_indication_t& indication) override;
    virtual uint32_t maskForRxStatus() const = 0;

    // Inbound records; each is dropped whole when it would be read past its end.
    void data_accept(const j2534_struct_t& record, protocol_id_t ProtocolID);
    // Echoes of sent messages; the ISO 15765 channels call it for their CAN part's echoes.
    void data_accept_TXmsg(const j2534_struct_t& record, protocol_id_t ProtocolID);
    void data_accept(const sAnalogRecord& record);
    void data_accept_analog(const sAnalogRecord& record) override;
    void receive_queue_clear() override;
    void receive_queue_shutdown() override;
    // Up to `count` messages of the receive queue, waiting up to `timeout` ms for them; and
    // whether messages were lost since the last time it was asked.
    size_t receive(PASSTHRU_MSG* msgs, size_t count, unsigned long timeout);
    bool receive_overflowed();

    // What the registry sees of it.
    uint32_t registered_id() const override;
    bool being_removed() const override;
    cRegisteredDevice& registered_owner() const override;
    void detach() override;

    // Firmware requests for one resource. Each waits for its reply; a refusal is thrown as
    // quarnError, a missing reply as quarnErrorDisconnect.
    void quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud);
    void quarn_connect(quarn_address address, uint32_t ConnectFlags, unsigned long baud, const quarn_pins_t& pins_);
    void quarn_reconnect(quarn_address address, uint32_t ConnectFlags);
    void quarn_reconnect(quarn_address address, uint32_t ConnectFlags, const quarn_pins_t& pins_);
    void quarn_activate(quarn_address address);
    // Nothing is sent for the "no address" resource.
    void quarn_disconnect(const quarn_address& address);
    void quarn_set_param_at(const quarn_address& address, uint32_t param, uint32_t value);
    void quarn_get_param_at(const quarn_address& address, uint32_t param, uint32_t& value);
    // The list entry is made by the reader thread on the positive reply, before this returns.
    void quarn_start_periodic_msg(const quarn_address& address, const PASSTHRU_MSG& msg, unsigned long TimeInterval,
                                  uint32_t MsgID);
    void quarn_start_repeat_msg(const quarn_address& address, const REPEAT_MSG_SETUP& setup, uint32_t MsgID);
    void quarn_stop_periodic_msg(const quarn_address& address, uint32_t handle);
    void quarn_stop_repeat_msg(const quarn_address& address, uint32_t handle);
    void quarn_clear_periodic_msg(const quarn_address& address);
    void quarn_clear_repeat_msg(const quarn_address& address);
    void quarn_query_repeat_msg(const quarn_address& address, uint32_t handle, bool& running);
    void quarn_clear_tx(const quarn_address& address);
    // The receive queue is emptied by the reader thread on the positive reply, before this returns.
    void quarn_clear_rx(const quarn_address& address);
    void quarn_can_bus_on(const quarn_address& address);
    // Nothing is sent for the "no address" resource.
    void quarn_detach_and_sleep(const quarn_address& address, uint32_t mode);
    void quarn_detach_and_sleep(const quarn_address& address, uint32_t mode, const PASSTHRU_MSG* mask,
                                const PASSTHRU_MSG* pattern);
    void quarn_pin_attach(const quarn_address& address, const quarn_pins_t& pins_);
    void quarn_pin_detatch(const quarn_address& address, const quarn_pins_t& pins_);
    // The outbound forms never wait and never throw: a refused write shows in their result, and a
    // message that no device record can carry ends the batch before it (-1 when it is the first).
    int quarn_outbound_one_piece(const quarn_address& address, const PASSTHRU_MSG* msgs, uint16_t tid,
                                 uint16_t left, unsigned long timeout);
    int quarn_outbound_as_many_as_possible(const quarn_address& address, const PASSTHRU_MSG* msgs, uint16_t tid,
                                           uint16_t left, unsigned long timeout);
    // A mixed channel's batch: the records of messages of `otherProtocol` go to `otherAddress`.
    int quarn_outbound_as_many_as_possible(const quarn_address& address, protocol_id_t otherProtocol,
                                           const quarn_address& otherAddress, const PASSTHRU_MSG* msgs, uint16_t tid,
                                           uint16_t left, unsigned long timeout);

    // The write engine: checks, sends and collects the firmware's answers for one write of
    // NumMsgs (below 65536) messages. `sent` holds the number queued (timeout 0) or sent, also
    // when a shortfall is thrown.
    void quarn_outbound(const PASSTHRU_MSG* msgs, size_t NumMsgs, uint32_t& sent, unsigned long timeout);

    // Message and configuration checks shared by the channel classes.
    void quarn_validate_pmsg_typical(const validate_t& limits, const PASSTHRU_MSG& msg) const;
    void enforce_ioctl_values(uint32_t Parameter, uint32_t Value, uint32_t count, const uint32_t* list);
    void enforce_ioctl_minmax(uint32_t Parameter, uint32_t Value, unsigned long min, unsigned long max);

    cPassThruDevice* owner;
    uint32_t channelId;
    uint32_t awake;
    quarn_pins_t pins;
    uint32_t connectFlags;
    uint32_t baudRate;
    cVFrameFIFO_ptmsg messageBuf;
    // Raised and taken only through messageBuf, under its lock.
    bool messageBufOverflow;
    // Set on a caller's thread, read by the reader thread for every confirmation.
    std::atomic<bool> loopbackEnabled;
    cVFrameFIFO_lbdata loopbackBuf;
    bool loopbackBufOverflow;
    // Set by the call that removes the channel; the calls still inside it then stop waiting, and
    // it is never entered into the address map again.
    std::atomic<bool> removing{false};

    static constexpr size_t kMaxPeriodics = 10;

protected:
    // What the ISO 15765 family adds to the confirmations of transmitted messages: the echo of a
    // single frame to the CAN part of a mixed channel, and TX indications for periodic messages.
    virtual void echo_single_frame_to_can_part(const PASSTHRU_MSG& msg, uint32_t timestamp);
    virtual bool confirms_periodics_with_tx_indication() const;

    void queue_tx_indication(const PASSTHRU_MSG& msg, uint32_t timestamp);
    void queue_echo(const PASSTHRU_MSG& msg, uint32_t timestamp);

    // One request and its reply: the reply buffer is zeroed first, and a nonzero return code is
    // thrown. Returns the received length.
    size_t request(void* frame, size_t length, uint8_t (&reply)[kChannelReplySize]);
    // A positive reply too short for the result decoded from it is a failure, never a value of 0.
    template <typename T>
    T require_reply(const std::optional<T>& decoded, size_t received) const
    {
        if (!decoded)
            reply_too_short(received);
        return *decoded;
    }
    [[noreturn]] void reply_too_short(size_t received) const;
    void require_success(const uint8_t (&reply)[kChannelReplySize], size_t received) const;
    void table_remove(const quarn_address& address, uint32_t table, uint32_t handle);
    void table_clear(const quarn_address& address, uint32_t table);
    // Enters a periodic message made on the reader thread and gives its place back in one step.
    template <class Enter>
    void enter_periodic(uint32_t MsgID, Enter&& enter) TS_EXCLUDES(slotLock)
    {
        held_lock<const Lock> guard(slotLock);
        enter();
        periodicSlots.give_back(MsgID);
    }

    // The places promised to starts whose firmware reply is still to come. Taken before the
    // lists' locks, and held by a reader thread only to enter a reply (pt_threadsafety.h).
    mutable Lock slotLock;
    void require_periodic_room() const TS_REQUIRES(slotLock);
    cSlotsInFlight periodicSlots TS_GUARDED_BY(slotLock);

private:
    // The write in progress: the engine's and the hand-overs' own, and the reader's way in for the
    // confirmations it files.
    cOutboundShared outbound;

    void confirm_tx_done(const inbound_indication_t& indication);
    void confirm_periodic_tx_done(const inbound_indication_t& indication);
    void ioctl_request(const quarn_address& address, uint32_t subcode);
    // A request of nothing but its header.
    void bare_request(const quarn_address& address, uint16_t command);
};
