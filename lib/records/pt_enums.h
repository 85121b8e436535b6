// The J2534 enumerations and their text. The types carry no enumerators: the values are the
// constants of j2534.h, and a raw value is wrapped to print it, as in os << e_protocol_id(id).
#pragma once

#include <cstdint>
#include <ostream>

#include "j2534.h"

enum e_protocol_id : uint32_t {};
enum e_tx_flag : uint32_t {};
enum e_rx_status : uint32_t {};
enum e_connect_flag : uint32_t {};
enum e_filter : uint32_t {};
enum e_sleep_mode : uint32_t {};
enum e_repeat_msg_condition : uint32_t {};
enum e_retval : uint32_t {};
enum e_ioctl_id : uint32_t {};
enum e_ioctl_config : uint32_t {};
enum e_ioctl_device_info : uint32_t {};
enum e_ioctl_protocol_info : uint32_t {};

using protocol_id_t = uint32_t;
using connect_flag_t = uint32_t;

// An SPARAM answered by GET_DEVICE_INFO; Parameter is an e_ioctl_device_info.
struct SPARAM_device {
    uint32_t Parameter;
    uint32_t Value;
    uint32_t Supported;
};

// An SPARAM answered by GET_PROTOCOL_INFO; Parameter is an e_ioctl_protocol_info.
struct SPARAM_protocol {
    uint32_t Parameter;
    uint32_t Value;
    uint32_t Supported;
};

static_assert(sizeof(SPARAM_device) == sizeof(SPARAM), "SPARAM_device layout");
static_assert(sizeof(SPARAM_protocol) == sizeof(SPARAM), "SPARAM_protocol layout");

std::ostream& operator<<(std::ostream& os, const e_tx_flag& value);
std::ostream& operator<<(std::ostream& os, const e_rx_status& value);
std::ostream& operator<<(std::ostream& os, const e_connect_flag& value);
std::ostream& operator<<(std::ostream& os, const e_protocol_id& value);
std::ostream& operator<<(std::ostream& os, const e_ioctl_id& value);
std::ostream& operator<<(std::ostream& os, const e_ioctl_config& value);
std::ostream& operator<<(std::ostream& os, const e_ioctl_device_info& value);
std::ostream& operator<<(std::ostream& os, const e_ioctl_protocol_info& value);
std::ostream& operator<<(std::ostream& os, const e_retval& value);
std::ostream& operator<<(std::ostream& os, const e_filter& value);
std::ostream& operator<<(std::ostream& os, const e_sleep_mode& value);
std::ostream& operator<<(std::ostream& os, const e_repeat_msg_condition& value);
