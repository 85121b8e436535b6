// The LIN channel: a normal channel on one of the LIN boards' resources. What is particular to
// LIN: five rates, the checksum check of every received frame (enhanced or classic), the break
// indications of sniff mode, no periodic or repeat messages, and the configuration parameters as
// device parameters of the LIN resource.
#pragma once

#include <cstdint>

#include "pt_chan_normal.h"
#include "pt_device.h"

class cLIN : public cPassThruChannelNormal {
public:
    // PassThruConnect of ZR_LIN_PS: no resource until J1962_PINS.
    cLIN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
         unsigned long rate);
    ~cLIN() override;

    // On the LIN link's reader thread: the receive check, then the normal channel's delivery.
    void data_accept(const j2534_struct_t& record) override;
    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value) override;
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value) override;
    void quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    void indication_accept(const inbound_indication_t& indication) override;
    void quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG& msg) const override;
    void quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP& setup) const override;
    void quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const override;
    uint32_t maskForRxStatus() const override;

    static bool valid_baudrate(cPassThruDevice::DEVICE_MODE mode, unsigned long rate);
    // True = deliver, false = drop; may add the checksum bits to the record's RxStatus.
    bool quarn_validate_pmsg_for_read(j2534_struct_t& record) const;

    // The two LIN checksums over the bytes [first, end): the running sum wraps at 255, then is
    // inverted.
    static uint8_t lin_checksum(const uint8_t* first, const uint8_t* end);
};
