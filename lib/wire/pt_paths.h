// The interface's fixed paths: the device files of its links and the system files the library
// reads. The simulated platform serves each of them under its root.
#pragma once

constexpr char kMainLinkPath[] = "/dev/vf4";
constexpr char kAnalogLinkPath[] = "/dev/vf_analog5";
constexpr char kLinLinkPath[] = "/dev/usbLIN";
constexpr char kLinELinkPath[] = "/dev/usbLINe";

// The host clock of LIN frames, in microseconds.
constexpr char kTimestampFile[] = "/sys/kernel/debug/tamo2_rt/Timestamp";
// The kernel driver's channel status, which a reopen requires.
constexpr char kStatisticsFile[] = "/sys/kernel/debug/tamo2_rt/stats_ShmemInfo";
// The battery voltage in millivolts.
constexpr char kBatteryFile[] = "/sys/class/hwmon/hwmon0/device/in7_input";
// The cable identifier from the port expander.
constexpr char kCableIdFile[] = "/sys/devices/platform/mv64xxx_i2c.1/i2c-1/1-0022/MCP23017_CABLE_ID";
