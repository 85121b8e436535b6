// The IoctlID families of PassThruIoctl. The dispatcher has made the preamble and the pointer
// checks of the IoctlID before a family's operation runs.
#pragma once

#include <cstdint>

class cPassThruDevice;
class cPassThruChannel;

struct sIoctlCall {
    uint32_t ChannelID; // or DeviceID, for the device's IoctlIDs
    uint32_t IoctlID;
    const void* pInput;
    void* pOutput;
    cPassThruDevice* device;   // the device, or the channel's owner
    cPassThruChannel* channel; // null for the device's IoctlIDs
};

// The pins step of the channel check, for the IoctlIDs whose preamble stops before it: a channel
// without pins has no resource to send to.
void ioctl_require_pins(const cPassThruChannel& channel);

// pt_api_ioctl_config.cpp: configuration lists of channels and of the device.
void ioctl_check_config_list(const sIoctlCall& call);
void ioctl_get_config(const sIoctlCall& call);
void ioctl_set_config(const sIoctlCall& call);
void ioctl_get_device_config(const sIoctlCall& call);
void ioctl_set_device_config(const sIoctlCall& call);

// pt_api_ioctl_info.cpp: J2534-2 device and protocol information.
void ioctl_check_protocol_possible(const sIoctlCall& call);
void ioctl_get_device_info(const sIoctlCall& call);
void ioctl_get_protocol_info(const sIoctlCall& call);

// pt_api_ioctl_readings.cpp: the battery voltage, the cable identifier and the device values.
void ioctl_read_vbatt(const sIoctlCall& call);
void ioctl_read_cable_id(const sIoctlCall& call);
void ioctl_read_device_value(const sIoctlCall& call);
void ioctl_read_prog_voltage(const sIoctlCall& call);

// pt_api_ioctl_queues.cpp: the queues and tables of a channel.
void ioctl_refuse_analog(const cPassThruChannel& channel);
void ioctl_clear_tx(const sIoctlCall& call);
void ioctl_clear_rx(const sIoctlCall& call);
void ioctl_clear_periodic(const sIoctlCall& call);
void ioctl_clear_filters(const sIoctlCall& call);

// pt_api_ioctl_repeat.cpp: repeat messages.
void ioctl_refuse_not_kline(const cPassThruChannel& channel);
void ioctl_check_repeat_setup(const sIoctlCall& call);
void ioctl_start_repeat(const sIoctlCall& call);
void ioctl_query_repeat(const sIoctlCall& call);
void ioctl_stop_repeat(const sIoctlCall& call);

// pt_api_ioctl_can.cpp: single-wire speed and bus-on of the CAN controllers.
void ioctl_refuse_not_single_wire(const cPassThruChannel& channel);
void ioctl_sw_can_speed(const sIoctlCall& call);
void ioctl_can_bus_on(const sIoctlCall& call);
