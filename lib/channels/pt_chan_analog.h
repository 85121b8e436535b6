// The analog-input channel. cAnalog maps the J2534 analog configuration parameters onto device
// parameters of the analog resource; cAnalog1 is opened on the firmware by its constructor and
// passes every message, filter, periodic, repeat setup and sleep trigger unchecked. Its samples
// arrive on the analog link and reach it through the base's analog data_accept.
#pragma once

#include <cstdint>

#include "pt_chan_normal.h"

class cAnalog : public cPassThruChannelNormal {
public:
    cAnalog(protocol_id_t ProtocolID, quarn_address address_);
    ~cAnalog() override;

    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    virtual bool valid_baudrate(unsigned long rate) const = 0;
};

class cAnalog1 : public cAnalog {
public:
    // PassThruConnect of ANALOG_IN_1 with the analog resource; the firmware is told rate 0.
    cAnalog1(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
             unsigned long rate, quarn_address address_, const quarn_pins_t& pins_);
    ~cAnalog1() override;

    bool valid_baudrate(unsigned long rate) const override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    uint32_t maskForRxStatus() const override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
};
