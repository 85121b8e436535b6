// The ISO 15765 channels: an ISO 15765 core joined with a raw CAN channel on the same controller
// and pins (cMixedCAN), for the high-speed, single-wire and fault-tolerant transceivers.
//
// Both bases carry members of the same names (protocolId, address): the ISO part's are the
// channel's identity, the CAN part's address is where raw CAN goes. Every forward below names
// the part it means; an unqualified call would reach this class again, or the wrong address.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>

#include "pt_chan_can.h"
#include "pt_chan_iso15765.h"
#include "pt_device.h"

class cMixedCAN : public cPassThruChannelISO, public cCAN {
public:
    // Without an address: a _PS channel, until J1962_PINS.
    cMixedCAN(cPassThruDevice* device, protocol_id_t isoProtocolID, protocol_id_t canProtocolID);
    // The CAN address is the CAN-dialect twin of `address_`.
    cMixedCAN(cPassThruDevice* device, protocol_id_t isoProtocolID, protocol_id_t canProtocolID,
              quarn_address address_);
    ~cMixedCAN() override;

    // Where both parts override the same virtual of the shared base, as they do with data_accept,
    // C++ demands one final overrider in this class. An override removed from this list may
    // therefore stop the class from compiling.
    void quarn_activate() override;
    void quarn_disconnect() override;
    void quarn_detach_and_sleep(uint32_t mode) override;
    void quarn_detach_and_sleep(uint32_t mode, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern) override;
    void quarn_pin_attach(const quarn_pins_t& pins_) override;
    void quarn_pin_detatch(const quarn_pins_t& pins_) override;
    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    void quarn_get_param(e_quarn_param parameter, uint32_t& value) override;
    void quarn_set_param(e_quarn_param parameter, uint32_t value) override;
    void quarn_stop_msg_filter(uint32_t FilterID) override;
    void quarn_clear_msg_filter() override;
    void quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval, uint32_t& MsgID) override;
    // Takes an ID without a ProtocolID, so is_iso cannot tell which part owns the message.
    void quarn_stop_periodic_msg(uint32_t MsgID) override;
    void quarn_clear_periodic_msg() override;
    void quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID) override;
    void quarn_start_repeat_msg(const REPEAT_MSG_SETUP& setup, uint32_t& MsgID) override;
    void quarn_stop_repeat_msg(uint32_t MsgID) override;
    void quarn_query_repeat_msg(uint32_t MsgID, bool& running) override;
    void quarn_clear_repeat_msg() override;
    void quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID) override;
    void quarn_clear_rx() override;
    void quarn_clear_tx() override;
    // Picks the part by the address in the indication, because the handle alone does not show
    // whose periodic message was sent.
    bool quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                            PASSTHRU_MSG& msg) const override;
    void indication_accept(const inbound_indication_t& indication) override;
    // The ISO part gets each record first; its answer decides, together with mixedFormat, whether
    // the CAN part gets it too.
    void data_accept(const j2534_struct_t& record) override;

    bool isOpen() const override;
    bool isSameAddress(const quarn_address& other) const override;
    bool isSameProtocolID(uint32_t ProtocolID) const override;
    void addYourselfToDeviceByAddressList() override;
    void removeYourselfFromDeviceByAddressList() override;
    protocol_id_t getProtocolIDSpecial() const override;
    int quarn_outbound_one_piece(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                 unsigned long timeout) override;
    int quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                           unsigned long timeout) override;
    size_t periodic_total() const override;
    void dbug_dumpstate(std::ostream& os) const override;

    // The ProtocolID rule of every message check.
    void quarn_validate_protocol_id_for_pmsg(const PASSTHRU_MSG& msg) const;
    void quarn_can_bus_on();

    // These four accessors settle which part is meant. A plain protocolId or address in this class
    // would be ambiguous and not compile, as both bases declare them.
    protocol_id_t iso_protocol() const { return cPassThruChannelISO::protocolId; }
    protocol_id_t can_protocol() const { return cCAN::protocolId; }
    // Returns a copy, which does not follow a later change of the channel's address. Compare
    // addresses through cQuarnAddress, as isOpen and isSameAddress do.
    quarn_address iso_address() const { return cPassThruChannelISO::address; }
    quarn_address can_address() const { return cCAN::address; }

    // Holds one of the CAN_MIXED_FORMAT values; the initial 0 is CAN_MIXED_FORMAT_OFF in J2534-2.
    // It is atomic because data_accept and the ProtocolID rule read it without a lock. Code that
    // tests it more than once for a single decision should load it once first.
    std::atomic<uint32_t> mixedFormat{0};

    // The class forms of the checks: by ProtocolID, the ISO rule with the ISO flags or the CAN
    // rule with the CAN flags.
    struct sTxFlags {
        // Also covers periodic messages and the message part of a repeat setup, since all of these
        // are transmitted.
        uint32_t isoWrite;
        // The CAN counterpart of isoWrite, used for the same three kinds of message.
        uint32_t canWrite;
        // It is also the base for the mask and pattern of a flow-control filter, where
        // SW_CAN_HV_TX is added if isoWrite contains it.
        uint32_t isoPattern; // repeat pattern and mask, sleep trigger
        // Read by the repeat check only. CAN filters and sleep triggers are given CAN_29BIT_ID
        // directly.
        uint32_t canPattern;
        // Applies to the third message of a flow-control filter. Unlike the pattern flags, it
        // includes ISO15765_FRAME_PAD.
        uint32_t isoFlowControl;
    };
    // Runs the ProtocolID rule before choosing a part, as do the three checks that follow. A
    // segmented ISO message must also match a flow-control filter, so the result depends on the
    // filters present at the time of the call.
    void validate_write(const PASSTHRU_MSG& msg, const sTxFlags& flags) const;
    void validate_periodic(const PASSTHRU_MSG& msg, const sTxFlags& flags) const;
    void validate_repeat(const REPEAT_MSG_SETUP& setup, const sTxFlags& flags) const;
    // Takes no flags because the allowed set is the same for every transceiver. The mask and
    // pattern must share one ProtocolID.
    void validate_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const;
    // The construction steps after the parts: rate (when given), ConnectFlags, then the open at
    // the ISO address (when the channel has one).
    void construct(const unsigned long* rate, const quarn_pins_t* pins_);

protected:
    void echo_single_frame_to_can_part(const PASSTHRU_MSG& msg, uint32_t timestamp) override;
    bool confirms_periodics_with_tx_indication() const override;

private:
    // Anything that is not the ISO protocol counts as CAN to the callers, so an ID has to pass
    // quarn_validate_protocol_id_for_pmsg before it is tested here.
    bool is_iso(protocol_id_t ProtocolID) const { return ProtocolID == iso_protocol(); }
    void set_j1962_pins(uint32_t value);
    void set_mixed_format(uint32_t value);
    void echo_periodic(const inbound_indication_t& indication);
    void echo_segment(const inbound_indication_t& indication);
};

std::ostream& operator<<(std::ostream& os, const cMixedCAN& channel);

// The only one of the three classes that can be constructed with an address and pins, and so be
// connected as soon as it exists. It is also the only one whose permitted rates depend on the
// device mode.
class cHSISO15765 : public cMixedCAN {
public:
    // PassThruConnect and PassThruReconnect of ISO15765_PS: no resource until J1962_PINS.
    cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate);
    // Without a rate argument there is no rate check; ConnectFlags are still checked.
    cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags);
    // PassThruConnect and PassThruReconnect of ISO15765, ISO15765_CH1 to ISO15765_CH7.
    cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate,
                quarn_address address_, const quarn_pins_t& pins_);
    // Takes no rate and opens through quarn_reconnect instead of quarn_connect.
    cHSISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags, quarn_address address_,
                const quarn_pins_t& pins_);
    ~cHSISO15765() override;

    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                        const PASSTHRU_MSG& flowControl) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    uint32_t maskForRxStatus() const override;
};

// Starts without a resource in both constructors. Unlike its siblings it overrides the value
// access and indication_accept, and it allows SW_CAN_HV_TX on sent and flow-control messages.
class cSWISO15765 : public cMixedCAN {
public:
    cSWISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate);
    cSWISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags);
    ~cSWISO15765() override;

    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                        const PASSTHRU_MSG& flowControl) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    // The mode is part of the signature but has no effect: the rate is looked up in the
    // single-wire table in any mode.
    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    uint32_t maskForRxStatus() const override;
    // Speed changes become messages; the rest go to the mixed handling.
    void indication_accept(const inbound_indication_t& indication) override;
};

// Shares the high-speed TxFlags and adds no handling of its own for values or indications. What
// sets it apart is its rate table and its RxStatus mask.
class cFTISO15765 : public cMixedCAN {
public:
    cFTISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags, unsigned long rate);
    cFTISO15765(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t isoProtocolID,
                protocol_id_t canProtocolID, connect_flag_t ConnectFlags);
    ~cFTISO15765() override;

    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                        const PASSTHRU_MSG& flowControl) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    uint32_t maskForRxStatus() const override;
};
