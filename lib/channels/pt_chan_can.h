// Raw CAN channels: high-speed, single-wire and fault-tolerant. What is particular to CAN: the
// rates of each transceiver, the 11-bit and 29-bit identifier rules, the configuration
// parameters as device parameters, and the controller's error and speed-change indications.
//
// cCAN is also the CAN part of a mixed ISO 15765 channel; whatever it sends goes to its own
// address, so its calls into the normal channel are qualified, never virtual.
#pragma once

#include <cstdint>

#include "pt_chan_normal.h"
#include "pt_device.h"

// The CAN-controller error indications (261, 281 to 288) as messages of the ProtocolID; false for
// any other code.
bool queue_can_error_indication(cVFrameFIFO_ptmsg& queue, const inbound_indication_t& indication,
                                protocol_id_t ProtocolID);

class cCAN : public cPassThruChannelNormal {
public:
    explicit cCAN(protocol_id_t ProtocolID);
    cCAN(protocol_id_t ProtocolID, quarn_address address_);
    ~cCAN() override;

    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    // CAN-controller error indications become messages; the rest go to the base handling.
    void indication_accept(const inbound_indication_t& indication) override;
    virtual bool valid_baudrate(unsigned long rate) const = 0;

    // The checks with the TxFlags each class allows; the leaf classes call them with theirs.
    void quarn_validate_pmsg_for_write_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const;
    void quarn_validate_pmsg_for_periodic_with_flags(const PASSTHRU_MSG& msg, uint32_t allowedTxFlags) const;
    // The repeat check tests no TxFlags; the masks are there for the mixed channels' callers.
    void quarn_validate_pmsgsetup_for_repeat_with_flags(const REPEAT_MSG_SETUP& setup, uint32_t allowedTxFlags,
                                                        uint32_t allowedPatternTxFlags) const;
    void quarn_validate_pmsg_for_filter_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                   uint32_t allowedTxFlags) const;
    void quarn_validate_pmsg_for_sleep_trigger_with_flags(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                                                         uint32_t allowedTxFlags) const;

    void quarn_can_bus_on();

protected:
    // The ConnectFlags check of the constructors.
    void require_can_flags() const;
    // The rate check of the constructors with a rate, and of setting a rate.
    void require_rate(unsigned long rate, long code = ERR_INVALID_BAUDRATE) const;
};

class cHSCAN : public cCAN {
public:
    // PassThruConnect of CAN_PS: no resource until J1962_PINS.
    cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           unsigned long rate);
    // PassThruConnect of CAN, CAN_CH1 to CAN_CH7: opened at once.
    cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           unsigned long rate, quarn_address address_, const quarn_pins_t& pins_);
    // PassThruReconnect of CAN_PS.
    cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags);
    // PassThruReconnect of CAN, CAN_CH1 to CAN_CH7: woken and opened at once, asleep.
    cHSCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           quarn_address address_, const quarn_pins_t& pins_);
    ~cHSCAN() override;

    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    uint32_t maskForRxStatus() const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
};

class cSWCAN : public cCAN {
public:
    // PassThruConnect of SW_CAN_PS.
    cSWCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           unsigned long rate);
    // PassThruReconnect of SW_CAN_PS.
    cSWCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags);
    ~cSWCAN() override;

    // Speed changes become messages; the rest go to the base handling, not to cCAN's.
    void indication_accept(const inbound_indication_t& indication) override;
    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    uint32_t maskForRxStatus() const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
};

class cFTCAN : public cCAN {
public:
    // PassThruConnect of FT_CAN_PS.
    cFTCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           unsigned long rate);
    // PassThruReconnect of FT_CAN_PS.
    cFTCAN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags);
    ~cFTCAN() override;

    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    bool valid_baudrate(unsigned long rate) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    uint32_t maskForRxStatus() const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
};
