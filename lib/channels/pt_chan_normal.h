// The channel with one firmware resource: its address, its ProtocolID, and the host-side lists
// that map the caller's FilterIDs and MsgIDs to the firmware's table handles. It also carries
// the J1962_PINS setting, by which a pin-selectable channel gets its resource and is opened.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>

#include "pt_chan.h"
#include "pt_message_list.h"

class cPassThruChannelNormal : public virtual cPassThruChannel {
public:
    // Pass and block filters together, in DEVICE_MODE_STRICT_J2534_1 only.
    static constexpr size_t kMaxPassBlockFiltersStrict = 10;

    cPassThruChannelNormal(protocol_id_t ProtocolID, quarn_address address_);
    // No resource until J1962_PINS gives it one.
    explicit cPassThruChannelNormal(protocol_id_t ProtocolID);
    ~cPassThruChannelNormal() override;

    bool isOpen() const override;
    bool isSameAddress(const quarn_address& other) const override;
    bool isSameProtocolID(uint32_t ProtocolID) const override;
    // The "no address" resource is never entered.
    void addYourselfToDeviceByAddressList() override;
    // Erases every entry that names this channel, and only those.
    void removeYourselfFromDeviceByAddressList() override;
    protocol_id_t getProtocolIDSpecial() const override;
    void quarn_activate() override;
    void quarn_disconnect() override;
    void quarn_detach_and_sleep(uint32_t mode) override;
    void quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern) override;
    void quarn_pin_attach(const quarn_pins_t& pins_) override;
    void quarn_pin_detatch(const quarn_pins_t& pins_) override;
    void data_accept(const j2534_struct_t& record) override;
    int quarn_outbound_one_piece(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                 unsigned long timeout) override;
    int quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                           unsigned long timeout) override;
    void quarn_clear_tx() override;
    void quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval, uint32_t& MsgID) override;
    void quarn_stop_periodic_msg(uint32_t MsgID) override;
    void quarn_clear_periodic_msg() override;
    void quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID) override;
    void quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID) override;
    void quarn_stop_repeat_msg(uint32_t MsgID) override;
    void quarn_query_repeat_msg(uint32_t MsgID, bool& running) override;
    void quarn_clear_repeat_msg() override;
    void quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID) override;
    // J1962_PINS only; the leaf classes handle their own parameters.
    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    void quarn_get_param(e_quarn_param parameter, uint32_t& value) override;
    void quarn_set_param(e_quarn_param parameter, uint32_t value) override;
    virtual void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const = 0;
    void quarn_stop_msg_filter(uint32_t FilterID) override;
    void quarn_clear_msg_filter() override;
    void quarn_clear_rx() override;
    bool quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                            PASSTHRU_MSG& msg) const override;
    size_t periodic_total() const override;
    // Pass and block filters together.
    size_t passblock_filter_count() const;
    size_t periodic_count() const;
    // The block and pass filter lines of the channel dump.
    void dump_passblock_filters(std::ostream& os) const;
    void dbug_dumpstate(std::ostream& os) const override;

    // Pass and block filters; any other FilterType does nothing. In strict mode the limit is tested
    // again with a place taken, since another start may have entered or taken one meanwhile.
    void quarn_start_passblock_filter(uint32_t FilterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                      uint32_t& FilterID);
    void data_accept_TXmsg(const j2534_struct_t& record);

    protocol_id_t protocolId;
    quarn_address address;

private:
    void set_j1962_pins(uint32_t value);

    std::map<uint32_t, cFilter> passFilters TS_GUARDED_BY(listsLock);
    std::map<uint32_t, cFilter> blockFilters TS_GUARDED_BY(listsLock);
    // Guards the two filter lists: callers' threads change them, a device dump reads them on any
    // thread. Never held across a firmware request (pt_threadsafety.h has its place in the lock
    // order).
    mutable Lock listsLock;
    // The pass and block filters whose starts wait for the firmware.
    cSlotsInFlight passBlockSlots TS_GUARDED_BY(slotLock);
    cMessageList<cPeriodicMessage> periodicMsgs;
    cMessageList<cRepeatMessage> repeatMsgs;

    friend std::ostream& operator<<(std::ostream& os, const cPassThruChannelNormal& channel);
};

std::ostream& operator<<(std::ostream& os, const cPassThruChannelNormal& channel);
