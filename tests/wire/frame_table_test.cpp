// Every frame family of the firmware link against bytes written out by hand from the layouts:
// encoding a row gives its bytes, decoding the bytes gives its fields. A layout mistake that the
// library and the simulated firmware share passes every end-to-end test, but not this table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "byte_rows.h"
#include "can_msg.h"
#include "pt_address.h"
#include "pt_board_report.h"
#include "pt_resource_requests.h"
#include "pt_codes.h"
#include "pt_data_frames.h"
#include "pt_device_requests.h"
#include "pt_frame_header.h"
#include "pt_indications.h"
#include "pt_responses.h"
#include "pt_slp.h"
#include "pt_table_entries.h"
#include "wire_frames.h"

namespace {

// The local forms below join the shared ones.
using ::hex;

Bytes zeros(size_t n) { return Bytes(n, 0); }

// The header bytes of a request to the CAN resource 0x00, 0x05 with transaction identifier 0x2A.
Bytes to_can(uint8_t commandLow, uint8_t commandHigh = 0x00)
{
    return {0x00, 0x05, 0xFF, 0xFD, commandLow, commandHigh, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00};
}

constexpr cQuarnAddress kCan{0x00, 0x05};
const wireframe_header_t kToCan{kCan, kHostMainAddress, 0, 0x2A, 0, 0};
// The same header as the CAN resource's answer carries it, with the request's command.
wireframe_header_t from_can(uint16_t command, uint16_t major = 0x2A, uint16_t minor = 0)
{
    return {kCan, kHostMainAddress, command, major, minor, 0};
}

std::string hex(const sByteView& view) { return hex(view.data, view.size); }

std::string show_word(const std::optional<uint32_t>& word)
{
    return show(word, [](uint32_t w) { return hex(w); });
}

std::string show_header(const uint8_t* frame, size_t length)
{
    return show(decode_header(frame, length), [](const wireframe_header_t& h) {
        std::ostringstream os;
        os << "to " << hex(h.device_address.board) << "," << hex(h.device_address.addr) << " from "
           << hex(h.host_address.board) << "," << hex(h.host_address.addr) << " cmd " << h.command << " tid "
           << h.major_transaction_id << "/" << h.minor_transaction_id;
        return os.str();
    });
}

std::vector<sByteRow> rows()
{
    const std::string canRequest = "to 0x0,0x5 from 0xff,0xfd cmd ";
    std::vector<sByteRow> table;

    // ---- Channel requests
    table.push_back({"open channel", cat({to_can(0x06), {0x00, 0x01, 0x00, 0x00}, {0x20, 0xA1, 0x07, 0x00}}),
                     [](uint8_t* f) {
                         return encode_open_channel(f, kToCan, {CAN_29BIT_ID, 500000});
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_open_channel(f, n), [](const sOpenChannel& o) {
                             return "ConnectFlags " + hex(o.ConnectFlags) + " baud " + std::to_string(o.baud);
                         });
                     },
                     "ConnectFlags 0x100 baud 500000", canRequest + "6 tid 42/0"});
    table.push_back({"wake and open channel", cat({to_can(0x19), {0x00, 0x08, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_wake_open_channel(f, kToCan, CAN_ID_BOTH); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_wake_open_channel(f, n)); }, "0x800",
                     canRequest + "25 tid 42/0"});
    table.push_back({"release a sleeping channel", to_can(0x1A),
                     [](uint8_t* f) {
                         wireframe_header_t h = kToCan;
                         h.command = cWakeChannelRelease;
                         return encode_bare_request(f, h);
                     },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "12 bytes",
                     canRequest + "26 tid 42/0"});
    table.push_back({"close channel", to_can(0x07),
                     [](uint8_t* f) {
                         wireframe_header_t h = kToCan;
                         h.command = cCloseChannel;
                         return encode_bare_request(f, h);
                     },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "12 bytes",
                     canRequest + "7 tid 42/0"});
    table.push_back({"set parameter", cat({to_can(0x0B), {0x04, 0x00, 0x00, 0x00}, {0x90, 0xD0, 0x03, 0x00}}),
                     [](uint8_t* f) {
                         return encode_set_value(f, kToCan, {paramDataRate, 250000});
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_set_value(f, n), [](const sSetValue& v) {
                             return "param " + std::to_string(v.param) + " value " + std::to_string(v.value);
                         });
                     },
                     "param 4 value 250000", canRequest + "11 tid 42/0"});
    table.push_back({"get parameter", cat({to_can(0x0C), {0x2B, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_get_value(f, kToCan, paramFirmwareVersion); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_get_value(f, n)); }, "0x2b",
                     canRequest + "12 tid 42/0"});
    table.push_back({"remove table entry", cat({to_can(0x0E), {0x04, 0x00, 0x00, 0x00}, {0x03, 0x01, 0x00, 0x00}}),
                     [](uint8_t* f) {
                         return encode_table_remove(f, kToCan, {tablePeriodic, 0x103});
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_table_remove(f, n), [](const sTableRemove& r) {
                             return "table " + std::to_string(r.table) + " handle " + hex(r.handle);
                         });
                     },
                     "table 4 handle 0x103", canRequest + "14 tid 42/0"});
    table.push_back({"clear table", cat({to_can(0x10), {0x02, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_table_clear(f, kToCan, tableFlowControl); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_table_clear(f, n)); }, "0x2",
                     canRequest + "16 tid 42/0"});
    table.push_back({"clear transmit queue", cat({to_can(0x11), {0x02, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_ioctl(f, kToCan, ioctlClearTx); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_ioctl(f, n)); }, "0x2",
                     canRequest + "17 tid 42/0"});
    table.push_back({"clear receive queue", cat({to_can(0x11), {0x03, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_ioctl(f, kToCan, ioctlClearRx); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_ioctl(f, n)); }, "0x3",
                     canRequest + "17 tid 42/0"});
    table.push_back({"bus on", cat({to_can(0x11), {0x06, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_ioctl(f, kToCan, ioctlCanBusOn); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_ioctl(f, n)); }, "0x6",
                     canRequest + "17 tid 42/0"});
    table.push_back({"query repeat message",
                     cat({to_can(0x11), {0x05, 0x00, 0x00, 0x00}, zeros(4), {0x07, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_query_repeat(f, kToCan, 7); },
                     [](const uint8_t* f, size_t n) {
                         return show_word(decode_ioctl(f, n)) + " handle " + show_word(decode_query_repeat(f, n));
                     },
                     "0x5 handle 0x7", canRequest + "17 tid 42/0"});

    const auto show_sleep = [](const uint8_t* f, size_t n) {
        return show(decode_sleep_channel(f, n), [](const sSleepChannel& s) {
            return "mode " + hex(s.mode) + " mask " + hex(s.maskTxFlags) + "/" + std::to_string(s.maskDataSize) +
                   " pattern " + hex(s.pattern, sizeof s.pattern) + " mask " + hex(s.mask, sizeof s.mask);
        });
    };
    const std::string noTrigger = " pattern " + hex(zeros(12).data(), 12) + " mask " + hex(zeros(12).data(), 12);
    table.push_back({"sleep", cat({to_can(0x16), {0x80, 0x00, 0x00, 0x00}, zeros(44)}),
                     [](uint8_t* f) { return encode_sleep_channel(f, kToCan, 0x80); }, show_sleep,
                     "mode 0x80 mask 0x0/0" + noTrigger, canRequest + "22 tid 42/0"});
    // A mask of 3 bytes copies 3 bytes of each, also of a longer pattern.
    table.push_back({"sleep with a short trigger",
                     cat({to_can(0x16),
                          {0x02, 0x00, 0x00, 0x00},
                          zeros(12),
                          {0x00, 0x01, 0x00, 0x00},
                          {0x03, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x07},
                          zeros(9),
                          {0xFF, 0xFF, 0x07},
                          zeros(9)}),
                     [](uint8_t* f) {
                         return encode_sleep_channel(f, kToCan, 2, msg_of({0xFF, 0xFF, 0x07}, CAN_29BIT_ID),
                                                     msg_of({0x00, 0x00, 0x07, 0xE8, 0x99}, CAN_29BIT_ID));
                     },
                     show_sleep,
                     "mode 0x2 mask 0x100/3 pattern [00 00 07 00 00 00 00 00 00 00 00 00] mask "
                     "[ff ff 07 00 00 00 00 00 00 00 00 00]",
                     canRequest + "22 tid 42/0"});
    // A mask of 20 bytes copies 12 of each.
    table.push_back({"sleep with a long trigger",
                     cat({to_can(0x16),
                          {0x02, 0x00, 0x00, 0x00},
                          zeros(12),
                          {0x00, 0x00, 0x00, 0x00},
                          {0x14, 0x00, 0x00, 0x00},
                          {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B},
                          {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB}}),
                     [](uint8_t* f) {
                         Bytes mask(20), pattern(20);
                         for (uint8_t i = 0; i < 20; ++i) {
                             mask[i] = static_cast<uint8_t>(0xF0 + i);
                             pattern[i] = static_cast<uint8_t>(0x10 + i);
                         }
                         return encode_sleep_channel(f, kToCan, 2, msg_of(mask), msg_of(pattern));
                     },
                     show_sleep,
                     "mode 0x2 mask 0x0/20 pattern [10 11 12 13 14 15 16 17 18 19 1a 1b] mask "
                     "[f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb]",
                     canRequest + "22 tid 42/0"});

    // ---- Table entries
    const auto show_filter = [](const uint8_t* f, size_t n) {
        return show(decode_filter_entry(f, n), [](const sFilterEntry& e) {
            return "table " + std::to_string(e.table) + (e.id29 ? " 29-bit" : " 11-bit") + " type " +
                   std::to_string(e.filterType) + " mask " + hex(e.mask) + " pattern " + hex(e.pattern);
        });
    };
    table.push_back({"pass filter",
                     cat({to_can(0x0D),
                          {0x00, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x01, 0x04},
                          {0xFF, 0xFF, 0xFF, 0xFF},
                          {0x00, 0x00, 0x07, 0xE8}}),
                     [](uint8_t* f) {
                         return encode_filter_entry(f, kToCan, tablePassFilter, PASS_FILTER,
                                                    msg_of({0xFF, 0xFF, 0xFF, 0xFF}), msg_of({0x00, 0x00, 0x07, 0xE8}));
                     },
                     show_filter, "table 0 11-bit type 1 mask [ff ff ff ff] pattern [00 00 07 e8]",
                     canRequest + "13 tid 42/0"});
    table.push_back({"block filter",
                     cat({to_can(0x0D),
                          {0x01, 0x00, 0x00, 0x00},
                          {0x00, 0x01, 0x02, 0x04},
                          {0x1F, 0xFF, 0xFF, 0xFF},
                          {0x18, 0xDA, 0xF1, 0x10}}),
                     [](uint8_t* f) {
                         return encode_filter_entry(f, kToCan, tableBlockFilter, BLOCK_FILTER,
                                                    msg_of({0x1F, 0xFF, 0xFF, 0xFF}, CAN_29BIT_ID),
                                                    msg_of({0x18, 0xDA, 0xF1, 0x10}, CAN_29BIT_ID));
                     },
                     show_filter, "table 1 29-bit type 2 mask [1f ff ff ff] pattern [18 da f1 10]",
                     canRequest + "13 tid 42/0"});
    // A periodic message of 12 bytes makes a 37-byte entry.
    table.push_back(
        {"periodic message",
         cat({to_can(0x0D),
              {0x04, 0x00, 0x00, 0x00},
              {0x64, 0x00, 0x00, 0x00},
              {0x00, 0x00, 0x00, 0x00},
              {0x0C},
              {0x00, 0x00, 0x07, 0xE0, 0x02, 0x3E, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55}}),
         [](uint8_t* f) {
             return encode_periodic_entry(
                 f, kToCan, msg_of({0x00, 0x00, 0x07, 0xE0, 0x02, 0x3E, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55}), 100);
         },
         [](const uint8_t* f, size_t n) {
             return show(decode_periodic_entry(f, n), [](const sPeriodicEntry& e) {
                 return "every " + std::to_string(e.TimeInterval) + " ms TxFlags " + hex(e.TxFlags) + " " + hex(e.data);
             });
         },
         "every 100 ms TxFlags 0x0 [00 00 07 e0 02 3e 00 55 55 55 55 55]", canRequest + "13 tid 42/0"});
    // A message of 4 bytes with pattern and mask of 2: message at 27, pattern at 31, mask at 33.
    table.push_back(
        {"repeat message",
         cat({to_can(0x0D),
              {0x05, 0x00, 0x00, 0x00},
              {0x32, 0x00, 0x00, 0x00},
              {0x00, 0x01, 0x00, 0x00},
              {0x04, 0x02, 0x01},
              {0x00, 0x00, 0x07, 0xE0},
              {0x7E, 0x00},
              {0xFF, 0xFF}}),
         [](uint8_t* f) {
             auto setup = std::make_unique<REPEAT_MSG_SETUP>();
             setup->TimeInterval = 50;
             setup->Condition = 1;
             setup->RepeatMsgData[0] = msg_of({0x00, 0x00, 0x07, 0xE0}, CAN_29BIT_ID);
             setup->RepeatMsgData[1] = msg_of({0x7E, 0x00}, CAN_29BIT_ID);
             setup->RepeatMsgData[2] = msg_of({0xFF, 0xFF}, CAN_29BIT_ID);
             return encode_repeat_entry(f, kToCan, *setup);
         },
         [](const uint8_t* f, size_t n) {
             return show(decode_repeat_entry(f, n), [](const sRepeatEntry& e) {
                 return "every " + std::to_string(e.TimeInterval) + " ms TxFlags " + hex(e.TxFlags) + " condition " +
                        std::to_string(e.Condition) + " " + hex(e.message) + " " + hex(e.pattern) + " " + hex(e.mask);
             });
         },
         "every 50 ms TxFlags 0x100 condition 1 [00 00 07 e0] [7e 00] [ff ff]", canRequest + "13 tid 42/0"});
    const auto show_flow = [](const uint8_t* f, size_t n) {
        return show(decode_flow_control_entry(f, n), [](const sFlowControlTableEntry& e) {
            return "FilterID " + std::to_string(e.FilterID) + " TxFlags " + hex(e.TxFlags) + " mask " +
                   hex(e.maskByte) + " " + hex(e.pattern, kFlowControlBytes) + " " +
                   hex(e.flowControl, kFlowControlBytes);
        });
    };
    // Only the mask's first byte goes to the firmware: FF FF FF FF sends 0xFF.
    table.push_back({"flow-control filter",
                     cat({to_can(0x0D),
                          {0x02, 0x00, 0x00, 0x00},
                          {0x01, 0x00, 0x00, 0x00},
                          {0x40, 0x00, 0x00, 0x00},
                          {0xFF},
                          {0x00, 0x00, 0x07, 0xE8, 0x00},
                          {0x00, 0x00, 0x07, 0xE0, 0x00}}),
                     [](uint8_t* f) {
                         return encode_flow_control_entry(f, kToCan, 1, msg_of({0xFF, 0xFF, 0xFF, 0xFF}),
                                                          msg_of({0x00, 0x00, 0x07, 0xE8}),
                                                          msg_of({0x00, 0x00, 0x07, 0xE0}, ISO15765_FRAME_PAD));
                     },
                     show_flow, "FilterID 1 TxFlags 0x40 mask 0xff [00 00 07 e8 00] [00 00 07 e0 00]",
                     canRequest + "13 tid 42/0"});
    table.push_back({"flow-control filter, extended addressing",
                     cat({to_can(0x0D),
                          {0x02, 0x00, 0x00, 0x00},
                          {0x22, 0x01, 0x00, 0x00},
                          {0xC0, 0x01, 0x00, 0x00},
                          {0x1F},
                          {0x18, 0xDA, 0xF1, 0x10, 0x33},
                          {0x18, 0xDA, 0x10, 0xF1, 0x33}}),
                     [](uint8_t* f) {
                         const uint32_t flags = CAN_29BIT_ID | ISO15765_ADDR_TYPE;
                         return encode_flow_control_entry(
                             f, kToCan, 0x122, msg_of({0x1F, 0xFF, 0xFF, 0xFF, 0xFF}, flags),
                             msg_of({0x18, 0xDA, 0xF1, 0x10, 0x33}, flags),
                             msg_of({0x18, 0xDA, 0x10, 0xF1, 0x33}, flags | ISO15765_FRAME_PAD));
                     },
                     show_flow, "FilterID 290 TxFlags 0x1c0 mask 0x1f [18 da f1 10 33] [18 da 10 f1 33]",
                     canRequest + "13 tid 42/0"});

    // ---- Device requests
    const Bytes toDevice = {0x00, 0xFE, 0xFF, 0xFD};
    const wireframe_header_t kToDevice{kDeviceAddress, kHostMainAddress, 0, 0x01, 0, 0};
    const std::string deviceRequest = "to 0x0,0xfe from 0xff,0xfd cmd ";
    table.push_back({"open device", cat({toDevice, {0x03, 0x00, 0x01, 0x00}, zeros(4)}),
                     [=](uint8_t* f) {
                         wireframe_header_t h = kToDevice;
                         h.command = cOpenDevice;
                         return encode_bare_request(f, h);
                     },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "12 bytes",
                     deviceRequest + "3 tid 1/0"});
    // The device parameter that the opening sets last.
    table.push_back(
        {"device parameter",
         cat({toDevice, {0x0B, 0x00, 0x01, 0x00}, zeros(4), {0x38, 0x00, 0x00, 0x00}, {0xD0, 0x07, 0x00, 0x00}}),
         [=](uint8_t* f) {
             return encode_set_value(f, kToDevice, {56, 2000});
         },
         [](const uint8_t* f, size_t n) {
             return show(decode_set_value(f, n), [](const sSetValue& v) {
                 return "param " + std::to_string(v.param) + " value " + std::to_string(v.value);
             });
         },
         "param 56 value 2000", deviceRequest + "11 tid 1/0"});
    table.push_back({"pin control",
                     cat({to_can(0x12), {0x01, 0x00, 0x00, 0x00}, {0x06, 0x00, 0x00, 0x00}, {0x0E, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) {
                         return encode_pin_control(f, kToCan, {1, 6, 14});
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_pin_control(f, n), [](const sPinControl& p) {
                             return "attach " + std::to_string(p.attach) + " pin " + std::to_string(p.pin) + " extra " +
                                    std::to_string(p.extra);
                         });
                     },
                     "attach 1 pin 6 extra 14", canRequest + "18 tid 42/0"});
    table.push_back({"set sleep mode",
                     cat({to_can(0x17), {0x01, 0x00, 0x00, 0x00}, {0x20, 0x00, 0x00, 0x00}, zeros(40)}),
                     [](uint8_t* f) {
                         return encode_set_sleep_mode(f, kToCan, {1, 0x20});
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_set_sleep_mode(f, n), [](const sSetSleepMode& s) {
                             return "mode " + std::to_string(s.mode) + " value " + hex(s.value);
                         });
                     },
                     "mode 1 value 0x20", canRequest + "23 tid 42/0"});
    table.push_back({"write user area",
                     cat({toDevice,
                          {0x14, 0x00, 0x01, 0x00},
                          zeros(4),
                          {0x01, 0x00, 0x00, 0x00},
                          {0x10, 0x00, 0x00, 0x00},
                          {0x03, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x00, kNvWriteGuard},
                          {0xAA, 0xBB, 0xCC}}),
                     [=](uint8_t* f) {
                         const uint8_t data[] = {0xAA, 0xBB, 0xCC};
                         return encode_set_nv(f, 100, kToDevice, 0x10, data, sizeof data);
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_set_nv(f, n), [](const sSetNv& s) {
                             return "area " + std::to_string(s.area) + " at " + hex(s.offset) + " length " +
                                    std::to_string(s.length) + " guard " + hex(s.guard) + " " + hex(s.data);
                         });
                     },
                     "area 1 at 0x10 length 3 guard " + hex(kNvWriteGuard) + " [aa bb cc]",
                     deviceRequest + "20 tid 1/0"});
    table.push_back({"read user area",
                     cat({toDevice,
                          {0x15, 0x00, 0x01, 0x00},
                          zeros(4),
                          {0x01, 0x00, 0x00, 0x00},
                          {0x10, 0x00, 0x00, 0x00},
                          {0x48, 0x00, 0x00, 0x00}}),
                     [=](uint8_t* f) { return encode_get_nv(f, kToDevice, 0x10, 72); },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_get_nv(f, n), [](const sGetNv& g) {
                             return "area " + std::to_string(g.area) + " at " + hex(g.offset) + " length " +
                                    std::to_string(g.length);
                         });
                     },
                     "area 1 at 0x10 length 72", deviceRequest + "21 tid 1/0"});
    table.push_back({"get string", cat({toDevice, {0x13, 0x00, 0x01, 0x00}, zeros(4), {0x02, 0x00, 0x00, 0x00}}),
                     [=](uint8_t* f) { return encode_get_string(f, kToDevice, 2); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_get_string(f, n)); }, "0x2",
                     deviceRequest + "19 tid 1/0"});
    table.push_back({"board info", cat({toDevice, {0x01, 0x01, 0x01, 0x00}, zeros(4)}),
                     [=](uint8_t* f) {
                         wireframe_header_t h = kToDevice;
                         h.command = cGetBoardInfo;
                         return encode_bare_request(f, h);
                     },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "12 bytes",
                     deviceRequest + "257 tid 1/0"});
    // To the LIN board, with the LIN serial link's host address.
    table.push_back(
        {"sync clock",
         cat({{0x01, 0xD3, 0x00, 0xFD, 0x06, 0x01, 0x09, 0x00}, zeros(4), {0xF4, 0x01, 0x00, 0x00}, zeros(4)}),
         [](uint8_t* f) {
             return encode_sync_clock(f, {kLinBoardAddress, kHostLinAddress, 0, 9, 0, 0}, 500);
         },
         [](const uint8_t* f, size_t n) { return show_word(decode_sync_clock(f, n)); }, "0x1f4",
         "to 0x1,0xd3 from 0x0,0xfd cmd 262 tid 9/0"});

    // ---- Responses
    const std::string fromCan = "to 0x0,0x5 from 0xff,0xfd cmd ";
    const auto show_response = [](const uint8_t* f, size_t n) {
        return show(decode_response(f, n), [](const sResponse& r) {
            return "retval " + std::to_string(r.retval) + " '" + text_of(r.text) + "'";
        });
    };
    table.push_back({"response", cat({to_can(0x07), zeros(8)}),
                     [](uint8_t* f) { return encode_response(f, from_can(cCloseChannel), eSuccess); }, show_response,
                     "retval 0 ''", fromCan + "7 tid 42/0"});
    table.push_back(
        {"response with text", cat({to_can(0x06), {0x14, 0x00, 0x00, 0x00}, zeros(4), {'B', 'u', 's', 'y', 0}}),
         [](uint8_t* f) { return encode_text_response(f, 100, from_can(cOpenChannel), eChannelInUse, "Busy"); },
         show_response, "retval 20 'Busy'", fromCan + "6 tid 42/0"});
    table.push_back({"table entry reply", cat({to_can(0x0D), zeros(8), {0x03, 0x01, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_table_handle_reply(f, from_can(cTableAddEntry), eSuccess, 0x103); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_table_handle_reply(f, n)); }, "0x103",
                     fromCan + "13 tid 42/0"});
    table.push_back({"get parameter reply", cat({to_can(0x0C), zeros(12), {0x90, 0xD0, 0x03, 0x00}}),
                     [](uint8_t* f) { return encode_value_reply(f, from_can(cGetValue), eSuccess, 250000); },
                     [](const uint8_t* f, size_t n) { return show_word(decode_value_reply(f, n)); }, "0x3d090",
                     fromCan + "12 tid 42/0"});
    table.push_back({"get string reply", cat({to_can(0x13), zeros(12), {'S', 'N', '1', 0}}),
                     [](uint8_t* f) { return encode_string_reply(f, 100, from_can(cGetString), eSuccess, "SN1"); },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_string_reply(f, n),
                                     [](const sByteView& t) { return "'" + text_of(t) + "'"; });
                     },
                     "'SN1'", fromCan + "19 tid 42/0"});
    table.push_back({"query repeat reply", cat({to_can(0x11), zeros(8), {0x01, 0x00, 0x00, 0x00}}),
                     [](uint8_t* f) { return encode_repeat_running_reply(f, from_can(cIoctl), eSuccess, true); },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_repeat_running_reply(f, n),
                                     [](bool running) { return running ? "running" : "stopped"; });
                     },
                     "running", fromCan + "17 tid 42/0"});
    table.push_back(
        {"read user area reply",
         cat({to_can(0x15), zeros(8), {0x01, 0x00, 0x00, 0x00}, {0x03, 0x00, 0x00, 0x00}, {0xAA, 0xBB, 0xCC}}),
         [](uint8_t* f) {
             const uint8_t data[] = {0xAA, 0xBB, 0xCC};
             return encode_nv_reply(f, 100, from_can(cGetData), eSuccess, data, sizeof data);
         },
         [](const uint8_t* f, size_t n) {
             return show(decode_nv_reply(f, n), [](const sNvReply& r) {
                 return "Parameter " + std::to_string(r.Parameter) + " DataSize " + std::to_string(r.DataSize) + " " +
                        hex(r.data);
             });
         },
         "Parameter 1 DataSize 3 [aa bb cc]", fromCan + "21 tid 42/0"});
    // Two CAN boards, the analog board and the configuration word of the fixed list.
    table.push_back(
        {"board report",
         cat({toDevice,
              {0x01, 0x01, 0x01, 0x00},
              zeros(4),
              zeros(4),
              zeros(40),
              {0x01, 0x00, 0x00, 0x00},
              {0x01, 0x00, 0x00, 0x00},
              zeros(20),
              {0x01, 0x00, 0x00, 0x00},
              {0x08, 0x00, 0x00, 0x00}}),
         [=](uint8_t* f) {
             wireframe_header_t h = kToDevice;
             h.command = cGetBoardInfo;
             return encode_board_report(f, h, eSuccess, {{1, 1, 0, 0, 0, 0, 0}, 1, kFixedListConfiguration});
         },
         [](const uint8_t* f, size_t n) {
             return show(decode_board_report(f, n), [](const sBoardReport& r) {
                 std::string slots;
                 for (uint32_t slot : r.canSlots)
                     slots += std::to_string(slot);
                 return "CAN " + slots + " analog " + std::to_string(r.adc) + " configuration " +
                        std::to_string(r.configuration);
             });
         },
         "CAN 1100000 analog 1 configuration 8", deviceRequest + "257 tid 1/0"});

    // ---- Data frames
    const auto show_data = [](const uint8_t* f, size_t n) {
        return show(decode_data_frame(f, n), [](const sDataRecord& d) {
            return "key " + std::to_string(d.filterKey) + " flags " + hex(d.RxStatusTxFlags) + " word " +
                   hex(d.Timestamp) + " size " + std::to_string(d.DataSize) + " extra " +
                   std::to_string(d.ExtraDataIndex) + " " + hex(d.data);
        });
    };
    const Bytes inboundData = cat({{0x00, 0x05, 0xFF, 0xFD, 0x09, 0x00, 0x00, 0x00},
                                   zeros(4),
                                   {0x02, 0x00, 0x00, 0x00},
                                   {0x00, 0x01, 0x00, 0x00},
                                   {0x78, 0x56, 0x34, 0x12},
                                   {0x06, 0x00, 0x06, 0x00},
                                   {0x00, 0x00, 0x07, 0xE8, 0x01, 0x02}});
    const auto encode_inbound = [](uint8_t* f) {
        const uint8_t data[] = {0x00, 0x00, 0x07, 0xE8, 0x01, 0x02};
        return encode_inbound_data(f, kInboundRecordData, from_can(cInboundData, 0),
                                   {2, CAN_29BIT_ID, 0x12345678, 6, 6, {data, sizeof data}});
    };
    table.push_back({"inbound data", inboundData, encode_inbound,
                     show_data, "key 2 flags 0x100 word 0x12345678 size 6 extra 6 [00 00 07 e8 01 02]",
                     fromCan + "9 tid 0/0"});
    // The same frame's record in place, as the channels read it.
    table.push_back({"inbound data record", inboundData, encode_inbound,
                     [](const uint8_t* f, size_t n) {
                         const j2534_struct_t* r = data_frame_record(f, n);
                         if (r == nullptr)
                             return std::string("none");
                         return "key " + std::to_string(r->filterKey) + " flags " + hex(r->RxStatusTxFlags) +
                                " word " + hex(r->Timestamp) + " size " + std::to_string(r->DataSize) + " extra " +
                                std::to_string(r->ExtraDataIndex) + " " + hex(r->Data, r->DataSize);
                     },
                     "key 2 flags 0x100 word 0x12345678 size 6 extra 6 [00 00 07 e8 01 02]",
                     fromCan + "9 tid 0/0"});
    // The third of four messages of a write with a timeout of 1000 ms.
    table.push_back({"outbound data",
                     cat({{0x00, 0x05, 0xFF, 0xFD, 0x08, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00},
                          zeros(4),
                          {0x00, 0x01, 0x00, 0x00},
                          {0xE8, 0x03, 0x00, 0x00},
                          {0x04, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x07, 0xDF}}),
                     [](uint8_t* f) {
                         return static_cast<size_t>(
                             encode_outbound_data(f, kCan, msg_of({0x00, 0x00, 0x07, 0xDF}, CAN_29BIT_ID), 3, 2, 1000));
                     },
                     show_data, "key 0 flags 0x100 word 0x3e8 size 4 extra 0 [00 00 07 df]", fromCan + "8 tid 3/2"});
    // On the LIN serial link: bit 15 of the command, the host's address first; the checksum last.
    table.push_back({"LIN record",
                     cat({{0x00, 0xFD, 0x01, 0xC5, 0x09, 0x80},
                          zeros(6),
                          zeros(4),
                          {0x00, 0x00, 0x00, 0x40},
                          {0x10, 0x00, 0x00, 0x00},
                          {0x04, 0x00, 0x03, 0x00},
                          {0x3C, 0x01, 0x02, 0xC0}}),
                     [](uint8_t* f) {
                         const uint8_t frame[] = {0x3C, 0x01, 0x02, 0xC0};
                         return encode_inbound_data(
                             f, kInboundRecordData,
                             {kHostLinAddress, {0x01, 0xC5}, cInboundData | kUsbCommandBit, 0, 0, 0},
                             lin_record(kLinRxError, 0x10, {frame, sizeof frame}));
                     },
                     show_data, "key 0 flags 0x40000000 word 0x10 size 4 extra 3 [3c 01 02 c0]",
                     "to 0x0,0xfd from 0x1,0xc5 cmd 32777 tid 0/0"});
    table.push_back({"analog record",
                     {0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xF9, 0xFF, 0xFF, 0xFF},
                     [](uint8_t* f) {
                         const uint8_t samples[] = {0x07, 0x00, 0x00, 0x00, 0xF9, 0xFF, 0xFF, 0xFF};
                         return encode_analog_record(f, kAnalogRecordData, 0x100, samples, sizeof samples);
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_analog_record(f, n), [](const sAnalogRecord& a) {
                             return "at " + hex(a.timestamp) + " " + hex(a.samples);
                         });
                     },
                     "at 0x100 [07 00 00 00 f9 ff ff ff]",
                     ""});

    // ---- Indications
    const auto show_indication = [](const uint8_t* f, size_t n) {
        return show(decode_indication(f, n),
                    [](const sIndication& i) { return "code " + std::to_string(i.code) + " at " + hex(i.timestamp); });
    };
    const Bytes indicationHead = {0x00, 0x05, 0xFF, 0xFD, 0x0A, 0x00, 0x2A, 0x00, 0x01, 0x00, 0x00, 0x00};
    table.push_back({"indication", cat({indicationHead, {0x06, 0x01, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}}),
                     [](uint8_t* f) {
                         return encode_indication(f, from_can(cIndication, 0x2A, 1), {iMsgTxDone, 0x1000});
                     },
                     show_indication, "code 262 at 0x1000", fromCan + "10 tid 42/1"});
    table.push_back(
        {"periodic confirmation",
         cat({indicationHead, {0x0A, 0x01, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}, {0x03, 0x01, 0x00, 0x00}}),
         [](uint8_t* f) {
             return encode_indication_with_handle(f, from_can(cIndication, 0x2A, 1), {iMsgTxDonePeriodic, 0x1000},
                                                  0x103);
         },
         [=](const uint8_t* f, size_t n) {
             return show_indication(f, n) + " handle " + show_word(decode_indication_handle(f, n));
         },
         "code 266 at 0x1000 handle 0x103", fromCan + "10 tid 42/1"});
    table.push_back(
        {"receive timeout",
         cat({indicationHead, {0x10, 0x01, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}, {0x05, 0x00, 0x00, 0x00}}),
         [](uint8_t* f) {
             return encode_indication_with_handle(f, from_can(cIndication, 0x2A, 1), {iMsgRxCFTimeout, 0x1000}, 5);
         },
         [=](const uint8_t* f, size_t n) {
             return show_indication(f, n) + " handle " + show_word(decode_indication_handle(f, n));
         },
         "code 272 at 0x1000 handle 0x5", fromCan + "10 tid 42/1"});
    table.push_back(
        {"transmitted segment",
         cat({indicationHead,
              {0x0F, 0x01, 0x00, 0x00},
              {0x00, 0x10, 0x00, 0x00},
              zeros(4),
              {0x40, 0x00, 0x00, 0x00},
              {0x10, 0x00, 0x00, 0x00},
              {0x00, 0x00, 0x07, 0xE0, 0x10, 0x14, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}),
         [](uint8_t* f) {
             sSegment segment{ISO15765_FRAME_PAD, 16, {0x00, 0x00, 0x07, 0xE0, 0x10, 0x14, 1, 2, 3, 4, 5, 6}};
             return encode_segment_indication(f, from_can(cIndication, 0x2A, 1), {iMsgTxDoneSegment, 0x1000}, segment);
         },
         [=](const uint8_t* f, size_t n) {
             return show_indication(f, n) + " " + show(decode_segment_indication(f, n), [](const sSegment& s) {
                        return "flags " + hex(s.flags) + " length " + std::to_string(s.length) + " " +
                               hex(s.bytes, kSegmentBytes);
                    });
         },
         "code 271 at 0x1000 flags 0x40 length 16 [00 00 07 e0 10 14 01 02 03 04 05 06]", fromCan + "10 tid 42/1"});
    // The controller event 281 with the detail bytes AA BB CC.
    table.push_back(
        {"CAN controller event",
         cat({indicationHead, {0x19, 0x01, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}, {0xAA, 0xBB, 0xCC}}),
         [](uint8_t* f) {
             return encode_can_event(f, from_can(cIndication, 0x2A, 1), {kCanEventFirst, 0x1000}, {0xAA, 0xBB, 0xCC});
         },
         [=](const uint8_t* f, size_t n) {
             return show_indication(f, n) + " " + show(decode_can_event_detail(f, n), [](const can_event_detail_t& d) {
                        return hex(d.data(), d.size());
                    });
         },
         "code 281 at 0x1000 [aa bb cc]", fromCan + "10 tid 42/1"});

    // ---- The LIN serial link's framing: length, then length XOR 0x51E6, then the frame.
    table.push_back({"SLP header", {0x02, 0x00, 0xE4, 0x51, 0xAA, 0xBB},
                     [](uint8_t* f) {
                         const uint8_t payload[] = {0xAA, 0xBB};
                         auto slp = std::make_unique<cLineDisciplineSLP>([](const void*, unsigned) {});
                         return static_cast<size_t>(slp->stream_encode(f, payload, sizeof payload));
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_slp_header(f, n), [](const slp_header_t& h) {
                             return "length " + std::to_string(h.length) + " check " + hex(h.check);
                         });
                     },
                     "length 2 check 0x51e4", ""});
    return table;
}

TEST(FrameTable, EncodingGivesTheBytesAndDecodingTheFields)
{
    expect_rows_encode_and_decode(rows(), 5000, show_header);
}

// No encoder writes the sleep request's reserved words other than 0, so the table cannot show
// where the decoder reads them.
TEST(FrameTable, SleepRequestReservedWordsDecode)
{
    const Bytes frame = cat({to_can(0x16),
                             {0x01, 0x00, 0x00, 0x00},
                             {0x11, 0x00, 0x00, 0x00},
                             {0x22, 0x00, 0x00, 0x00},
                             {0x00, 0x00, 0x00, 0x33},
                             {0x00, 0x01, 0x00, 0x00},
                             zeros(28)});
    const std::optional<sSleepChannel> sleep = decode_sleep_channel(frame.data(), frame.size());
    ASSERT_TRUE(sleep);
    EXPECT_EQ(sleep->mode, 1u);
    EXPECT_EQ(sleep->reserved[0], 0x11u);
    EXPECT_EQ(sleep->reserved[1], 0x22u);
    EXPECT_EQ(sleep->reserved[2], 0x33000000u);
    EXPECT_EQ(sleep->maskTxFlags, 0x100u);
}

TEST(FrameTable, DecodersReadNothingPastTheLengthTheyAreGiven)
{
    expect_rows_read_within_length(rows(), kWireHeaderSize, show_header);
}

// A frame shorter than the fields its decoder reads decodes to nothing; one of that length (its
// sizes 0) decodes.
TEST(FrameTable, FramesTooShortForTheirFieldsDecodeToNothing)
{
#define DECODER(decoder, minimum)                                                                                      \
    {                                                                                                                  \
#decoder, minimum, [](const uint8_t* f, size_t n) { return decoder(f, n).has_value(); }                        \
    }
    const struct {
        const char* what;
        size_t minimum;
        bool (*decodes)(const uint8_t*, size_t);
    } cases[] = {
        DECODER(decode_header, 12),
        DECODER(decode_open_channel, 20),
        DECODER(decode_wake_open_channel, 16),
        DECODER(decode_set_value, 20),
        DECODER(decode_get_value, 16),
        DECODER(decode_table_remove, 20),
        DECODER(decode_table_clear, 16),
        DECODER(decode_table_number, 16),
        DECODER(decode_ioctl, 16),
        DECODER(decode_query_repeat, 24),
        DECODER(decode_sleep_channel, 16),
        DECODER(decode_filter_entry, 20),
        DECODER(decode_periodic_entry, 25),
        DECODER(decode_repeat_entry, 27),
        DECODER(decode_flow_control_entry, 35),
        DECODER(decode_pin_control, 24),
        DECODER(decode_set_sleep_mode, 20),
        DECODER(decode_set_nv, 28),
        DECODER(decode_get_nv, 24),
        DECODER(decode_get_string, 16),
        DECODER(decode_sync_clock, 16),
        DECODER(decode_response, 16),
        DECODER(decode_table_handle_reply, 24),
        DECODER(decode_value_reply, 28),
        DECODER(decode_string_reply, 24),
        DECODER(decode_repeat_running_reply, 21),
        DECODER(decode_nv_reply, 28),
        DECODER(decode_board_report, 92),
        DECODER(decode_data_frame, 28),
        DECODER(decode_analog_record, 4),
        DECODER(decode_indication, 20),
        DECODER(decode_indication_handle, 24),
        DECODER(decode_segment_indication, 44),
        DECODER(decode_can_event_detail, 23),
        DECODER(decode_slp_header, 4),
    };
#undef DECODER
    for (const auto& c : cases)
        for (size_t n = 0; n <= c.minimum; ++n) {
            std::unique_ptr<uint8_t[]> zero(new uint8_t[n == 0 ? 1 : n]());
            EXPECT_EQ(c.decodes(zero.get(), n), n == c.minimum) << c.what << " of " << n << " bytes";
        }
}

TEST(FrameTable, DataFramesMustBeAsLongAsTheirDataSize)
{
    const Bytes frame = cat({to_can(0x09), zeros(4), zeros(4), zeros(4), {0x02, 0x00, 0x02, 0x00}, {0x01, 0x02}});
    EXPECT_TRUE(decode_data_frame(frame.data(), frame.size()));
    Bytes longer = frame;
    longer.push_back(0x03);
    EXPECT_FALSE(decode_data_frame(longer.data(), longer.size()));
    EXPECT_FALSE(decode_data_frame(frame.data(), frame.size() - 1));
}

TEST(FrameTable, EntriesThatCannotHoldTheirMessageAreNotEncoded)
{
    uint8_t frame[kRepeatEntryMax];
    // A size past its 8-bit field, and a mask that takes the rest of the frame and one byte more.
    const PASSTHRU_MSG big = msg_of(Bytes(kEntrySizeFieldMax + 1, 0x11));
    const PASSTHRU_MSG fits = msg_of(Bytes(kEntrySizeFieldMax, 0x11));
    const PASSTHRU_MSG rest = msg_of(Bytes(kEntryFrameMax - kFilterEntryHead - kEntrySizeFieldMax, 0x22));
    const PASSTHRU_MSG past = msg_of(Bytes(kEntryFrameMax - kFilterEntryHead - kEntrySizeFieldMax + 1, 0x22));
    EXPECT_EQ(encode_periodic_entry(frame, kToCan, big, 10), 0u);
    EXPECT_EQ(encode_periodic_entry(frame, kToCan, fits, 10), kPeriodicEntryHead + kEntrySizeFieldMax);
    EXPECT_EQ(encode_filter_entry(frame, kToCan, tablePassFilter, PASS_FILTER, fits, big), 0u);
    EXPECT_EQ(encode_filter_entry(frame, kToCan, tablePassFilter, PASS_FILTER, rest, fits), kEntryFrameMax);
    EXPECT_EQ(encode_filter_entry(frame, kToCan, tablePassFilter, PASS_FILTER, past, fits), 0u);
    auto setup = std::make_unique<REPEAT_MSG_SETUP>();
    setup->RepeatMsgData[1] = big;
    EXPECT_EQ(encode_repeat_entry(frame, kToCan, *setup), 0u);
    setup->RepeatMsgData[1] = fits;
    setup->RepeatMsgData[2] = past;
    EXPECT_EQ(encode_repeat_entry(frame, kToCan, *setup), 0u);
    uint8_t small[kGeneralResponseSize + 3];
    EXPECT_EQ(encode_text_response(small, sizeof small, from_can(cOpenChannel), eFailed, "long text"), sizeof small)
        << "the text is cut, its NUL kept";
    EXPECT_EQ(small[sizeof small - 1], 0);
    EXPECT_EQ(encode_nv_reply(small, sizeof small, from_can(cGetData), eSuccess, small, 1), 0u);
    EXPECT_EQ(encode_set_nv(small, sizeof small, kToCan, 0, small, 1), 0u);
}

TEST(FrameTable, EntryLengthsAreWhatTheEncodersWrite)
{
    uint8_t frame[kRepeatEntryMax];
    const PASSTHRU_MSG mask = msg_of(Bytes(4, 0xFF));
    const PASSTHRU_MSG pattern = msg_of(Bytes(3, 0x11));
    EXPECT_EQ(filter_entry_length(mask, pattern), 27u);
    EXPECT_EQ(encode_filter_entry(frame, kToCan, tablePassFilter, PASS_FILTER, mask, pattern), 27u);
    auto setup = std::make_unique<REPEAT_MSG_SETUP>();
    setup->RepeatMsgData[0] = msg_of(Bytes(8, 0x22));
    setup->RepeatMsgData[1] = pattern;
    setup->RepeatMsgData[2] = mask;
    EXPECT_EQ(repeat_entry_length(*setup), 42u);
    EXPECT_EQ(encode_repeat_entry(frame, kToCan, *setup), 42u);
    // Past one frame the length is still told, and nothing is encoded.
    setup->RepeatMsgData[2] = msg_of(Bytes(kEntryFrameMax, 0x33));
    EXPECT_EQ(repeat_entry_length(*setup), kRepeatEntryHead + 8 + 3 + kEntryFrameMax);
    EXPECT_EQ(encode_repeat_entry(frame, kToCan, *setup), 0u);
}

// The channels get an indication as the head of its frame, which dispatch has checked to hold
// indication_size(code) bytes; each sits here in a buffer of exactly that size.
TEST(FrameTable, IndicationsAsTheChannelsGetThem)
{
    const Bytes head = {0x00, 0x05, 0xFF, 0xFD, 0x0A, 0x00, 0x2A, 0x00, 0x01, 0x00, 0x00, 0x00};
    const auto held = [](const Bytes& frame) {
        EXPECT_EQ(frame.size(), indication_size(decode_indication(frame.data(), frame.size())->code));
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[frame.size()]);
        std::memcpy(bytes.get(), frame.data(), frame.size());
        return bytes;
    };
    const auto indication = [](const std::unique_ptr<uint8_t[]>& bytes) -> const inbound_indication_t& {
        return *reinterpret_cast<const inbound_indication_t*>(bytes.get());
    };
    const auto plain = held(cat({head, {0x06, 0x01, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}}));
    const auto segmentFrame =
        held(cat({head, {0x0F, 0x01, 0x00, 0x00}, zeros(4), zeros(4), {0x40, 0x00, 0x00, 0x00},
                  {0x10, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x07, 0xE0, 0x10, 0x14, 1, 2, 3, 4, 5, 6}}));
    const auto timeout = held(cat({head, {0x10, 0x01, 0x00, 0x00}, zeros(4), {0x05, 0x00, 0x00, 0x00}}));
    const auto event = held(cat({head, {0x1A, 0x01, 0x00, 0x00}, zeros(4), {0xAA, 0xBB, 0xCC}}));

    EXPECT_EQ(show_word(decode_indication_handle(indication(timeout))), "0x5");
    EXPECT_EQ(show_word(decode_indication_handle(indication(plain))), "none");
    EXPECT_EQ(show_word(decode_indication_handle(indication(event))), "none");
    EXPECT_EQ(show_word(decode_indication_handle(indication(segmentFrame))), "none");
    const std::optional<sSegment> segment = decode_segment_indication(indication(segmentFrame));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->flags, 0x40u);
    EXPECT_EQ(segment->length, 16u);
    EXPECT_EQ(hex(segment->bytes, kSegmentBytes), "[00 00 07 e0 10 14 01 02 03 04 05 06]");
    EXPECT_FALSE(decode_segment_indication(indication(timeout)));
    const std::optional<can_event_detail_t> detail = decode_can_event_detail(indication(event));
    ASSERT_TRUE(detail);
    EXPECT_EQ(hex(detail->data(), detail->size()), "[aa bb cc]");
    EXPECT_FALSE(decode_can_event_detail(indication(plain)));
    EXPECT_FALSE(decode_can_event_detail(indication(segmentFrame)));
}

TEST(FrameTable, IndicationSizeByCode)
{
    const struct {
        uint32_t code;
        size_t size;
    } cases[] = {{iMsgTxDone, 20},
                 {iMsgTxDonePeriodic, 24},
                 {iMsgRxCFTimeout, 24},
                 {iMsgRxCFInvalid, 24},
                 {iMsgRxFCTimeout, 24},
                 {iMsgTxDoneFC, 44},
                 {iMsgTxDoneSegment, 44},
                 {281, 23},
                 {282, 23},
                 {283, 20},
                 {iMsgDiscardedBusFault, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(indication_size(c.code), c.size) << c.code;
}

// Which frame answers a request: the identifier, and the resource it was sent to; a host-bound
// LIN frame names the host address 0x00, 0xFD first and answers whichever LIN resource was asked.
TEST(FrameTable, ResponseMatchesItsRequest)
{
    const wireframe_header_t mainRequest{kCan, kHostMainAddress, cGetValue, 0x2A, 0, 0};
    const wireframe_header_t linRequest{{0x01, 0xC5}, kHostLinAddress, cGetValue, 0x2A, 0, 0};
    const struct {
        const char* what;
        wireframe_header_t request;
        wireframe_header_t frame;
        bool matches;
    } cases[] = {
        {"main link", mainRequest, {kCan, kHostMainAddress, cGetValue, 0x2A, 0, 0}, true},
        {"other identifier", mainRequest, {kCan, kHostMainAddress, cGetValue, 0x2B, 0, 0}, false},
        {"other resource", mainRequest, {{0x00, 0x06}, kHostMainAddress, cGetValue, 0x2A, 0, 0}, false},
        {"LIN link", linRequest, {kHostLinAddress, {0x01, 0xC5}, cGetValue | kUsbCommandBit, 0x2A, 0, 0}, true},
        {"LIN link, other resource",
         linRequest,
         {kHostLinAddress, {0x01, 0xD3}, cGetValue | kUsbCommandBit, 0x2A, 0, 0},
         true},
        {"LIN frame without bit 15", linRequest, {kHostLinAddress, {0x01, 0xC5}, cGetValue, 0x2A, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(response_matches(c.request, c.frame), c.matches) << c.what;
    EXPECT_EQ(frame_command({kHostLinAddress, {0x01, 0xC5}, cInboundData | kUsbCommandBit, 0, 0, 0}), cInboundData);
}

TEST(FrameTable, TheHostClockReplacesTheFirmwareTime)
{
    Bytes data = cat({to_can(0x09), zeros(4), zeros(4), {0x11, 0x11, 0x11, 0x11}, {0x00, 0x00, 0x00, 0x00}});
    stamp_data_frame(data.data(), data.size(), 0x01020304);
    EXPECT_EQ(Bytes(data.begin() + 20, data.begin() + 24), (Bytes{0x04, 0x03, 0x02, 0x01}));
    Bytes indication = cat({to_can(0x0A), {0x06, 0x01, 0x00, 0x00}, {0x11, 0x11, 0x11, 0x11}});
    stamp_indication(indication.data(), indication.size(), 0x01020304);
    EXPECT_EQ(Bytes(indication.begin() + 16, indication.end()), (Bytes{0x04, 0x03, 0x02, 0x01}));
    Bytes shortFrame = to_can(0x0A);
    stamp_indication(shortFrame.data(), shortFrame.size(), 1);
    EXPECT_EQ(shortFrame, to_can(0x0A));
}

} // namespace
