/*
 * Feeds text commands to firmware_control() and compares the one-line replies, which start with
 * "ok" or "err". The commands act on the same firmware object that ask() talks to, so a setting
 * made by text shows up in the answers on the wire.
 */
#include "fw_control.h"
#include "fw_test_port.h"

namespace {

class Control : public FirmwareTest {};

TEST_F(Control, CommandsReachTheFirmware)
{
    // The steps run in order on one firmware and build on each other: wiring 6/14 renames the bus
    // that channel 0005 reports, and bus-clear is what brings the log count back to 0 after two
    // peer frames.
    const struct {
        const char* line;
        const char* reply;
    } steps[] = {
        {"param 00fe 43", "ok 33882881"},
        {"param 00fe 56 2000", "ok"},
        {"param 00fe 56", "ok 2000"},
        {"param 0077 1", "err no such parameter"},
        {"channel 0005", "ok closed bus=6/14 queued=0"},
        {"wire 6/14 vehicle", "ok"},
        {"channel 0005", "ok closed bus=vehicle queued=0"},
        {"peer vehicle 0x7e8 0102", "ok"},
        {"peer vehicle 0x18daf110 aa ext", "ok"},
        {"bus-clear", "ok"},
        {"bus-log vehicle", "ok 0"},
        {"refuse 12 0x10002 busy now", "ok"},
        {"strays 12 address,stale 2", "ok"},
        {"malformed 12 cut", "ok"},
        {"rules-clear", "ok"},
        {"vbatt off", "ok"},
        {"discard 0005 5 260", "ok"},
        {"pacing off", "ok"},
        {"hold 0005 on", "ok"},
        {"tx-capacity 0005 7", "ok"},
        {"indicate 0005 281 aabbcc", "ok"},
        // Mistakes are answered, never thrown.
        {"param 00fe", "err wrong number of arguments"},
        {"param 0xfe 43", "err bad address 0xfe"},
        {"param 00fe 4z", "err bad number 4z"},
        {"peer vehicle 1 0g", "err bad bytes 0g"},
        {"strays 12 sideways", "err unknown stray sideways"},
        {"vbatt maybe", "err on or off, not maybe"},
        {"frobnicate", "err unknown command frobnicate"},
        {"", "err missing argument"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(firmware_control(*fw, step.line), step.reply) << step.line;
    // The vbatt off step is still in force, and the mistaken "vbatt maybe" did not change it, so
    // opening is refused.
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cOpenDevice)), eVbattLoss);
}

TEST_F(Control, BusLogListsEveryFrame)
{
    firmware_control(*fw, "peer 6/14 0x7e8 0102");
    firmware_control(*fw, "peer 6/14 0x18daf110 aa ext");
    // The reply gives the number of frames and then the entries, where an extended identifier
    // carries a trailing x.
    const std::string log = firmware_control(*fw, "bus-log 6/14");
    EXPECT_EQ(log.substr(0, 5), "ok 2 ");
    EXPECT_NE(log.find(":peer:000007e8:0102"), std::string::npos) << log;
    EXPECT_NE(log.find(":peer:18daf110x:aa"), std::string::npos) << log;
}

} // namespace
