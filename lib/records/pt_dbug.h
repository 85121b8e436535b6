// Debug text of the J2534 records. The stream dumps write nothing while debugging is off; the
// string and record printers always give their text, for callers to put into log lines.
#pragma once

#include <ostream>
#include <string>

#include "j2534.h"
#include "pt_enums.h"

// Hex dump of len bytes; the bytes from index n on are extra data and shown in brackets.
void dbug_hexbytes(std::ostream& os, const void* data, unsigned len, unsigned n);
// One message: header line, flag line, data dump; tx picks the transmit form.
void dbug_printmsg(std::ostream& os, const PASSTHRU_MSG& msg, const char* name, unsigned index, bool tx);
void dbug_printmsgs(std::ostream& os, const PASSTHRU_MSG* msgs, const char* name, unsigned count, bool tx);
void dbug_sbytearray(std::ostream& os, const char* name, const SBYTE_ARRAY* array);
void dbug_buffer(std::ostream& os, const char* name, const void* data, unsigned len);

std::string dbug_version(unsigned version);
std::string dbug_voltage(unsigned long millivolts);
std::string dbug_voltagepin(unsigned long pin);
std::string dbug_stmin(unsigned value);
std::string dbug_pin_pair(int value);
// The J2534-1 protocol that a GET_DEVICE_INFO "supported" or "simultaneous" parameter is about.
std::string device_info_protocol_name(unsigned Parameter);

// The value of a configuration parameter with its unit or value name.
std::ostream& operator<<(std::ostream& os, const SCONFIG& config);
// The answer texts of GET_DEVICE_INFO and GET_PROTOCOL_INFO entries.
std::ostream& operator<<(std::ostream& os, const SPARAM_device& param);
std::ostream& operator<<(std::ostream& os, const SPARAM_protocol& param);
