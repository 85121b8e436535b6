// The ISO 15765 core of a channel: its flow-control filters, each with the reassembly state of
// the segmented message it is receiving, and the periodic and repeat messages sent as ISO 15765
// single frames. The firmware segments what is sent and answers with flow control; the host
// reassembles what is received, one message at a time per filter.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "pt_chan.h"
#include "pt_message_list.h"
#include "pt_threadsafety.h"

class cPassThruChannelISO;

// One flow-control filter and the message it is reassembling. Used under the channel's isoLock.
class cFlowControlItem {
public:
    enum eMsgType : uint32_t { singleFrame = 0, firstFrame = 1, consecutiveFrame = 2, flowControlFrame = 3, otherFrame = 4 };
    // The largest FF_DL.
    static constexpr size_t kMaxMessage = 4095;
    static constexpr uint32_t kMaxFrame = 12;

    cFlowControlItem(cPassThruChannelISO* owner_, uint32_t filterId_, uint32_t firmwareHandle_, uint32_t dataSize_,
                     bool extAddr_, bool id29Bit_, bool framePad_);

    // The record must hold ExtraDataIndex (at most kMaxFrame) bytes of Data.
    void frame_accept(const j2534_struct_t& record);
    eMsgType GetMsgType(const j2534_struct_t& record) const;
    void process_sf(const j2534_struct_t& record);
    void process_ff(const j2534_struct_t& record);
    void process_cf(const j2534_struct_t& record);
    void commit_frame(unsigned long timestamp);
    void kill_inProgressFrame();
    std::string dbug_pattern() const;
    std::string dbug_flowcontrol() const;

    cPassThruChannelISO* owner;
    uint32_t filterId;
    uint32_t firmwareHandle;
    uint32_t dataSize;
    uint8_t pattern[5] = {};
    uint8_t flowControl[5] = {};
    uint8_t mask[5] = {};
    uint32_t rxState = 0;
    uint8_t inProgressFrame[kMaxMessage] = {};
    uint32_t rxLength = 0;
    uint32_t rxId = 0;
    uint32_t rxExpectedLength = 0;
    bool extAddr;
    bool id29Bit;
    bool framePad;
    uint8_t expectedSN = 0;
    bool paddingError = false;
    bool hvRx = false;

private:
    // The index of the PCI byte.
    uint32_t pci_index() const { return extAddr ? 5 : 4; }
    void drop();
    void queue_notice(uint32_t timestamp);
};

// "%02x%02x%02x%02x" of a 4-byte filter message, "%02x%02x%02x%02x:%02x" of a 5-byte one.
std::string dbug_filtmsg(const unsigned char* bytes, unsigned length);
// A filter or trigger pattern is the CAN identifier and, with ISO15765_ADDR_TYPE, the extended
// address byte: DataSize 5 with it, 4 without.
void require_iso_pattern_size(cPassThruDevice* owner, const PASSTHRU_MSG& pattern);

// What the duplicate-identifier check needs of a flow-control filter still waiting for the firmware.
struct sFlowControlClaim {
    uint32_t dataSize;
    bool id29Bit;
    uint8_t pattern[5];
    uint8_t flowControl[5];
};

class cPassThruChannelISO : public virtual cPassThruChannel {
public:
    static constexpr size_t kMaxFlowControlFilters = 64;

    explicit cPassThruChannelISO(protocol_id_t ProtocolID);
    cPassThruChannelISO(protocol_id_t ProtocolID, quarn_address address_);
    ~cPassThruChannelISO() override;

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
    virtual void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                const PASSTHRU_MSG& flowControl) const = 0;
    void quarn_stop_msg_filter(uint32_t FilterID) override;
    void quarn_clear_msg_filter() override;
    void quarn_start_periodic_msg(const PASSTHRU_MSG& msg, unsigned long TimeInterval, uint32_t& MsgID) override;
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
    bool quarn_get_pmsg_for_periodic_txdone(const inbound_indication_with_id_t& indication,
                                            PASSTHRU_MSG& msg) const override;
    void indication_accept(const inbound_indication_t& indication) override;
    void data_accept(const j2534_struct_t& record) override;
    // Hands the record to the filter its key names; false when it names none.
    bool flowcontrol_accept(const j2534_struct_t& record);
    virtual bool valid_baudrate(unsigned long rate) const = 0;

    // The shared rules the class forms call with their TxFlags.
    void quarn_validate_pmsg_for_filter_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                   const PASSTHRU_MSG& flowControl,
                                                   uint32_t allowedFlowControlTxFlags, uint32_t allowedTxFlags) const;
    void quarn_validate_pmsg_for_write_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const;
    void quarn_validate_pmsg_for_periodic_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const;
    void quarn_validate_pmsgsetup_for_repeat_with_flags(const REPEAT_MSG_SETUP& setup, uint32_t allowedTxFlags,
                                                        uint32_t allowedPatternTxFlags) const;
    void quarn_validate_pmsg_for_sleep_trigger_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                          uint32_t allowedTxFlags) const;

    // Relies on the three-message check having passed.
    void quarn_start_flowcontrol_filter(const PASSTHRU_MSG& MaskMsg, const PASSTHRU_MSG& PatternMsg,
                                        const PASSTHRU_MSG& FlowControlMsg, uint32_t& FilterID);
    size_t flowcontrol_filter_count() const;
    // False when the ISO part holds no such FilterID or MsgID; a mixed channel then asks its CAN part.
    bool holds_filter(uint32_t FilterID) const;
    bool holds_periodic(uint32_t MsgID) const;
    bool holds_repeat(uint32_t MsgID) const;
    size_t periodic_count() const;
    void quarn_can_bus_on();

    // The indications that abandon a receive (iMsgRxCFTimeout, iMsgRxCFInvalid, iMsgRxFCTimeout).
    void kill_receive_by_handle(uint32_t handle);

    // Guards the filters with their receive state: callers' threads change them, the reader
    // threads reassemble into them. Never held across a firmware request, since the reader needs
    // it for the frames it delivers ahead of the reply (pt_threadsafety.h has its place in the
    // lock order).
    mutable Lock isoLock;
    std::map<uint32_t, cFlowControlItem> flowControlFilters TS_GUARDED_BY(isoLock);
    // The flow-control starts in flight, by FilterID: their identifiers, and their places among
    // the kMaxFlowControlFilters.
    cClaimsInFlight<sFlowControlClaim> flowControlClaims TS_GUARDED_BY(slotLock);
    // ERR_NOT_UNIQUE when a filter entered or in flight has the identifier of the message.
    void require_unique_identifier(const PASSTHRU_MSG& msg) const TS_REQUIRES(slotLock);
    cMessageList<cPeriodicMessage> periodicMsgs;
    cMessageList<cRepeatMessage> repeatMsgs;
    // The last ISO15765_PAD_VALUE set on the channel; pads the echoes of transmitted single frames.
    std::atomic<uint8_t> padValue{0};
    protocol_id_t protocolId;
    quarn_address address;
    void dump_flowcontrol_filters(std::ostream& os) const;
};
