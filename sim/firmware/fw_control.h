// The firmware's part of vfsim's line-based control protocol: one command line (after "fw "),
// one reply line, "ok ..." or "err ...".
//
//   vbatt on|off                      vehicle voltage (off: opening answers 522)
//   refuse CMD RETVAL [TEXT...]       the next requests with command CMD are refused so
//   silent CMD                        ... get no answer
//   late CMD MS                       ... are answered MS milliseconds late
//   strays CMD KINDS [REPEAT]         ... are answered after strays, KINDS from address,
//                                     transaction, stale, indication (comma-separated)
//   malformed CMD short|overlong|garbage|cut
//   rules-clear                       back to the normal answers
//   param ADDR PARAM [VALUE]          read ("ok VALUE") or set a device parameter
//   channel ADDR                      "ok STATE bus=NAME queued=N" of the address's controller
//   indicate ADDR CODE [HEX]          an indication from a resource, with its own bytes
//   wire PINS BUS                     put a pin pair (for example 6/14) on a named bus
//   peer BUS ID HEX [ext]             the test's frame on a bus: identifier, payload bytes
//   bus-log [BUS]                     "ok N" and one item per frame: TIME_US:FROM:ID:HEX, FROM
//                                     being "peer" or an address
//   bus-clear
//   tx-capacity ADDR N | pacing on|off | hold ADDR on|off | discard ADDR MINOR CODE
//   hold-bus BUS on|off               keep the frame on BUS there past its end; what waits
//                                     meanwhile arbitrates at "off"
//   lin-respond BUS ID HEX [CHECKSUM] [error]
//                                     the LIN slave answers a header ID on BUS with the data HEX,
//                                     CHECKSUM enhanced (default), classic or wrong, flagged as a
//                                     receive error with "error"
//   lin-frame BUS ID HEX [CHECKSUM] [error]
//                                     the slave sends such a frame now
//   lin-responses-clear
//   lin-break BUS 264|265             a break start or stop from every open LIN channel on BUS
//   lin-answers lin|main              the link of LIN write answers and confirmations
//   analog-wave INPUT const MV | ramp START STEP | square LOW HIGH HALF
//                                     the samples of an analog input (0 to 31), in mV; STEP per
//                                     reading, HALF readings per level
//   analog-record empty|full|short|overlong
//                                     one record on the analog link: the time stamp alone, with
//                                     4128 sample bytes, 3 bytes, or a length beyond the record
//
// ADDR is the two address bytes in wire order as four hex digits (0005, 00fe, 01d3); numbers are
// decimal or 0x-prefixed hexadecimal; HEX is pairs of hex digits.
#pragma once

#include <string>

#include "fw_firmware.h"

std::string firmware_control(cFirmware& fw, const std::string& line);
