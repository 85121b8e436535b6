/*
 * Checks the firmware model's device level: the board report, opening and closing, parameters,
 * strings, the user area, pin switching, sleep modes, the LIN board behind its own link, and the
 * rules that disturb answers. The board report is checked by having the library's own reader parse
 * it, so model and library must agree on its layout. The other tests start from a fresh fixture
 * whose device is not opened for them, and send one request at a time. They compare the answer
 * with the state that fw reports, so that a refusal is also seen to change nothing.
 */
#include "fw_test_port.h"

#include <random>

#include "fw_board_report.h"
#include "pt_device.h"

namespace {

struct sReportCase {
    const char* name;
    sFirmwareConfig config;
    std::vector<uint16_t> mustHave; // address values
    std::vector<uint16_t> mustLack;
};

// Starts from the default configuration and applies one change, so each case states just what
// differs from the default.
sFirmwareConfig with(std::function<void(sFirmwareConfig&)> change)
{
    sFirmwareConfig config;
    change(config);
    return config;
}

TEST(BoardReport, TheLibraryReadsTheConfigurationBack)
{
    const sReportCase cases[] = {
        {"fully equipped", with([](sFirmwareConfig&) {}), {0x0500, 0x0506, 0x1200, 0xD301, 0x4505}, {0xF301}},
        {"slot 0 only",
         with([](sFirmwareConfig& c) {
             c.canSlots = {};
             c.canSlots[0] = true;
             c.analogBoard = false;
             c.usbLIN = false;
         }),
         {0x0500, 0x0600},
         {0x0501, 0x1200, 0xD301}},
        {"LIN board on usbLINe",
         with([](sFirmwareConfig& c) {
             c.usbLIN = false;
             c.usbLINe = true;
         }),
         {0xF301, 0xE501},
         {0xD301}},
        {"fixed list drops the analog board",
         with([](sFirmwareConfig& c) { c.configurationWord = 8; }),
         {0x2501, 0x4501},
         {0x1200, 0x2505}},
    };
    for (const sReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own port and firmware because the configuration is given at
        // construction. The port is declared first and is therefore destroyed after the firmware
        // that was built on it.
        cRecordingPort port;
        cFirmware fw(port, c.config);
        // The report is requested without opening the device first.
        fw.host_frame(port, host_request(eSimLink::main, kDeviceAddress, cGetBoardInfo, 3));
        const std::vector<sSent> sent = port.take();
        ASSERT_EQ(sent.size(), 1u);
        const sim_bytes_t& answer = sent[0].bytes;
        ASSERT_GE(answer.size(), kBoardReportMinSize);
        EXPECT_EQ(fw_u16(answer, 4), cGetBoardInfo);
        EXPECT_EQ(fw_u16(answer, 6), 3);
        EXPECT_EQ(fw_u32(answer, kRespRetvalOffset), eSuccess);
        // What the library will build, with the LIN board it would start.
        const eLinNode node = quarn_lin_node_to_start(c.config.usbLIN, c.config.usbLINe);
        const sQuarnConfiguration read = quarn_read_board_report(nullptr, answer.data(), answer.size(), node, nullptr);
        // The flag is checked separately from the resource list: the fixed list case loses
        // resource 0x1200 but leaves analogBoard untouched, and the flag must still follow the
        // board.
        EXPECT_EQ(read.adcBoardPresent, c.config.analogBoard);
        std::set<uint16_t> seen;
        for (const sQuarnResource& r : read.topologyList)
            seen.insert(r.address.value());
        for (uint16_t a : c.mustHave)
            EXPECT_EQ(seen.count(a), 1u) << std::hex << a;
        for (uint16_t a : c.mustLack)
            EXPECT_EQ(seen.count(a), 0u) << std::hex << a;
        // The firmware has at least every resource the library will address.
        for (const sQuarnResource& r : read.topologyList)
            EXPECT_EQ(fw.resources().count(r), 1u) << std::hex << r.address.value();
    }
}

class Device : public FirmwareTest {};

TEST_F(Device, AnswersCarryTheRequestsHeader)
{
    const sim_bytes_t answer = ask(kDeviceAddress, cOpenDevice, {}, 0x42);
    // The answer begins with the device's address 00 FE, followed by the host's FF FD, then
    // repeats the command at offset 4 and the transaction identifier at offset 6, which is how a
    // reply is matched to its request.
    ASSERT_EQ(answer.size(), kRespGeneralMinSize + 4);
    EXPECT_EQ(answer[0], 0x00);
    EXPECT_EQ(answer[1], 0xFE);
    EXPECT_EQ(answer[2], 0xFF);
    EXPECT_EQ(answer[3], 0xFD);
    EXPECT_EQ(fw_u16(answer, 4), cOpenDevice);
    EXPECT_EQ(fw_u16(answer, 6), 0x42);
    EXPECT_EQ(retval_of(answer), eSuccess);
    EXPECT_TRUE(fw->device_open());
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cCloseDevice)), eSuccess);
    EXPECT_FALSE(fw->device_open());
}

TEST_F(Device, WithoutVehicleVoltageOpeningIsRefused)
{
    fw->set_vehicle_voltage(false);
    for (uint16_t command : {cOpenDevice, cWakeOpenDevice})
        EXPECT_EQ(retval_of(ask(kDeviceAddress, command)), eVbattLoss);
    EXPECT_FALSE(fw->device_open());
    // Parameters can be read while the device is closed, so the missing voltage can be seen as 0
    // even though both kinds of open are refused.
    const sim_bytes_t volts = ask(kDeviceAddress, cGetValue, words({paramVVehicle}));
    EXPECT_EQ(fw_u32(volts, kRespValueOffset), 0u);
    fw->set_vehicle_voltage(true);
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cWakeOpenDevice)), eSuccess);
}

TEST_F(Device, ParametersOfTheDevice)
{
    const sim_bytes_t version = ask(kDeviceAddress, cGetValue, words({paramFirmwareVersion}));
    EXPECT_EQ(retval_of(version), eSuccess);
    EXPECT_EQ(fw_u32(version, kRespValueOffset), sFirmwareConfig{}.firmwareVersion);

    // Written over the wire, then read back both from the firmware's state and over the wire, so
    // that a fault in one path does not hide behind the other.
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cSetValue, words({56, 2000}))), eSuccess);
    EXPECT_EQ(fw->param(kDeviceAddress, 56), 2000u);
    EXPECT_EQ(fw_u32(ask(kDeviceAddress, cGetValue, words({56})), kRespValueOffset), 2000u);

    // Parameters the device does not keep, read or written.
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cGetValue, words({paramDataRate}))), eNotSupported);
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cSetValue, words({999, 1}))), eNotSupported);

    // The device's clock runs.
    const uint32_t t1 = fw_u32(ask(kDeviceAddress, cGetValue, words({paramTimestamp})), kRespValueOffset);
    std::this_thread::sleep_for(2ms);
    const uint32_t t2 = fw_u32(ask(kDeviceAddress, cGetValue, words({paramTimestamp})), kRespValueOffset);
    // The clock counts microseconds, so a pause of 2 ms must show as at least 2000. The unsigned
    // difference stays right if the 32-bit counter wraps between the two readings.
    EXPECT_GE(t2 - t1, 2000u);
}

TEST_F(Device, StringsByTheirId)
{
    const sim_bytes_t serial = ask(kDeviceAddress, cGetString, words({0}));
    EXPECT_EQ(retval_of(serial), eSuccess);
    // A string that exists is found at the value offset, while the explanation of a refusal is at
    // the text offset.
    EXPECT_EQ(text_at(serial, kRespValueOffset), sFirmwareConfig{}.strings.at(0));
    const sim_bytes_t unknown = ask(kDeviceAddress, cGetString, words({77}));
    EXPECT_EQ(retval_of(unknown), eInvalidId);
    EXPECT_EQ(text_at(unknown, kRespTextOffset), "Unknown string id");
}

// Builds a write to area 1: three words for area, offset and data size, then three zero bytes and
// the guard, so the data starts at byte 16. The size word always matches the data here; cases that
// need a mismatch alter the finished payload.
sim_bytes_t nv_write(uint32_t offset, const sim_bytes_t& data, uint8_t guard = kNvWriteGuard)
{
    sim_bytes_t payload = words({1, offset, static_cast<uint32_t>(data.size())});
    payload.insert(payload.end(), {0, 0, 0, guard});
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

TEST_F(Device, UserAreaWritesAndReads)
{
    ASSERT_EQ(retval_of(ask(kDeviceAddress, cSetData, nv_write(10, {1, 2, 3}))), eSuccess);
    // Reading one byte before and one byte after the write shows that it stayed within offsets 10
    // to 12, since untouched bytes read as 0xFF.
    const sim_bytes_t read = ask(kDeviceAddress, cGetData, words({1, 9, 5}));
    ASSERT_EQ(read.size(), 28u + 5);
    EXPECT_EQ(retval_of(read), eSuccess);
    EXPECT_EQ(fw_u32(read, 20), 1u);
    EXPECT_EQ(fw_u32(read, 24), 5u);
    EXPECT_EQ(sim_bytes_t(read.begin() + 28, read.end()), (sim_bytes_t{0xFF, 1, 2, 3, 0xFF}));

    struct sRefusal {
        const char* name;
        uint16_t command;
        sim_bytes_t payload;
        uint32_t retval;
    };
    const uint32_t size = static_cast<uint32_t>(sFirmwareConfig{}.userAreaSize);
    // The bounds cases miss by a single byte: offset size - 1 with two bytes ends at size + 1, and
    // so does offset size - 2 with three. For offset 0xFFFFFFFF and length 2 a 32-bit sum would
    // wrap to 1 and look valid. The two lambdas change a good payload in one place, the area
    // number or one byte of data more than the size word says.
    const sRefusal refusals[] = {
        {"write without its guard byte", cSetData, nv_write(0, {1}, 0), eFailed},
        {"write past the area", cSetData, nv_write(size - 1, {1, 2}), eInvalidValue},
        {"write of another area", cSetData, [] { auto p = nv_write(0, {1}); p[0] = 2; return p; }(), eInvalidValue},
        {"write longer than it says", cSetData, [] { auto p = nv_write(0, {1}); p.push_back(9); return p; }(),
         eInvalidMsgLength},
        {"read of more than an answer holds", cGetData, words({1, 0, 73}), eInvalidMsgLength},
        {"read past the area", cGetData, words({1, size - 2, 3}), eInvalidValue},
        {"read with an offset near 4 GiB", cGetData, words({1, 0xFFFFFFFF, 2}), eInvalidValue},
        {"read of another area", cGetData, words({0, 0, 1}), eInvalidValue},
    };
    // The area already holds the bytes written above, so the comparison at the end would notice
    // both a stray write and an erased area.
    const sim_bytes_t before = fw->user_area();
    for (const sRefusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(retval_of(ask(kDeviceAddress, r.command, r.payload)), r.retval);
    }
    EXPECT_EQ(fw->user_area(), before);
}

TEST_F(Device, PinsAreSwitchedToOneResourceAtATime)
{
    // Single-wire and fault-tolerant transceivers of board 5 share pin 21.
    EXPECT_EQ(retval_of(ask({0x05, 0x45}, cSetPin, words({1, 21, 0}))), eSuccess);
    // Sharing pin 21 is enough for a conflict, even though pin 22 is free. The same request
    // succeeds once the first resource lets go.
    EXPECT_EQ(retval_of(ask({0x05, 0x25}, cSetPin, words({1, 21, 22}))), ePinConflict);
    EXPECT_EQ(retval_of(ask({0x05, 0x45}, cSetPin, words({0, 21, 0}))), eSuccess);
    EXPECT_FALSE(fw->attached_pins({0x05, 0x45}));
    // Detaching twice is an error, because the pins no longer belong to the resource.
    EXPECT_EQ(retval_of(ask({0x05, 0x45}, cSetPin, words({0, 21, 0}))), eInvalidValue);
    EXPECT_EQ(retval_of(ask({0x05, 0x25}, cSetPin, words({1, 21, 22}))), eSuccess);
    EXPECT_EQ(fw->attached_pins({0x05, 0x25})->pinMinor, 22u);
    // A resource the interface does not have.
    EXPECT_EQ(retval_of(ask({0x00, 0x77}, cSetPin, words({1, 5, 0}))), eInvalidId);
}

TEST_F(Device, SleepModeIsKeptPerAddress)
{
    sim_bytes_t payload = words({2, 500});
    // The two words are the mode and its second value; the rest of the 48 bytes is zero padding.
    payload.resize(48, 0);
    EXPECT_EQ(retval_of(ask({0x00, 0x05}, cSetSleepMode, payload)), eSuccess);
    EXPECT_EQ(fw->sleep_mode({0x00, 0x05}), (std::pair<uint32_t, uint32_t>{2, 500}));
    EXPECT_FALSE(fw->sleep_mode(kDeviceAddress));
}

TEST_F(Device, ShortRequestsAreRefusedAndNothingCrashes)
{
    // Every command of the device, with every payload length up to what it needs and random bytes.
    std::mt19937 random(1);
    for (uint16_t command = 0; command < 300; ++command)
        for (size_t length = 0; length < 40; ++length) {
            sHostFrame frame = host_request(eSimLink::main, kDeviceAddress, command, 9);
            frame.bytes.resize(length);
            for (size_t i = kWireHeaderSize; i < length; ++i)
                frame.bytes[i] = static_cast<uint8_t>(random());
            fw->host_frame(port, frame);
            for (const sSent& sent : port.take()) {
                EXPECT_GE(sent.bytes.size(), kRespGeneralMinSize);
                EXPECT_LE(sent.bytes.size(), kInboundRecordData);
            }
        }
}

class LinBoard : public FirmwareTest {
protected:
    // Sends over the usbLIN link, because the LIN board is not reachable over the main link that
    // ask() uses when it is given only an address.
    sim_bytes_t ask_lin(uint16_t command, const sim_bytes_t& payload = {}, uint16_t tid = 5)
    {
        return ask(host_request(eSimLink::usbLIN, kLinBoardAddress, command, tid, payload));
    }
};

TEST_F(LinBoard, StartsInItsBootloaderAndAnswersSwapped)
{
    EXPECT_EQ(fw->lin_board(eSimLink::usbLIN).state, eLinBoardState::bootloader);
    // In the bootloader the board refuses to open. It must first be told to jump to its firmware,
    // and the same request then succeeds.
    EXPECT_EQ(retval_of(ask_lin(cOpenDevice)), eFailed);

    const sim_bytes_t jumped = ask_lin(cJumpToFirmware, {}, 0x11);
    // The host's address 00 FD comes first and the board's 01 D3 second, the reverse of the main
    // device's answers, and the command carries the bit 0x8000. The transaction identifier is
    // returned unchanged.
    EXPECT_EQ(sim_bytes_t(jumped.begin(), jumped.begin() + 4), (sim_bytes_t{0x00, 0xFD, 0x01, 0xD3}));
    EXPECT_EQ(fw_u16(jumped, 4), cJumpToFirmware | 0x8000);
    EXPECT_EQ(fw_u16(jumped, 6), 0x11);
    EXPECT_EQ(retval_of(jumped), eSuccess);
    // Already running: the library takes this as success too.
    EXPECT_EQ(retval_of(ask_lin(cJumpToFirmware)), eFailed);

    EXPECT_EQ(retval_of(ask_lin(cOpenDevice)), eSuccess);
    EXPECT_TRUE(fw->lin_board(eSimLink::usbLIN).open);

    port.take();
    // Sent with host_frame() because the clock command gets no answer; its effect is visible only
    // in the board's state.
    fw->host_frame(port, host_request(eSimLink::usbLIN, kLinBoardAddress, cSyncClock, 6, words({123456, 0})));
    EXPECT_TRUE(port.take().empty());
    EXPECT_EQ(fw->lin_board(eSimLink::usbLIN).hostClock, 123456u);

    EXPECT_EQ(retval_of(ask_lin(cResetBoard)), eSuccess);
    EXPECT_EQ(fw->lin_board(eSimLink::usbLIN).state, eLinBoardState::bootloader);
}

TEST_F(LinBoard, UnpluggingResetsTheBoardAndOnlyItsOwnLinkReachesIt)
{
    // The board is brought out of its bootloader first, so that closing the link has a running
    // state to undo.
    ask_lin(cJumpToFirmware);
    fw->link_closed(port, eSimLink::usbLIN);
    EXPECT_EQ(fw->lin_board(eSimLink::usbLIN).state, eLinBoardState::bootloader);
    // No board behind usbLINe in the default interface.
    EXPECT_EQ(fw->lin_board(eSimLink::usbLINe).state, eLinBoardState::absent);
    EXPECT_EQ(retval_of(ask(host_request(eSimLink::usbLINe, kLinBoardAddress, cJumpToFirmware, 1))), eInvalidId);
    // The LIN board's resources are not reached over the main link.
    EXPECT_EQ(retval_of(ask(kLinBoardAddress, cJumpToFirmware)), eInvalidId);
}

class Knobs : public FirmwareTest {};

TEST_F(Knobs, RefusalSilenceAndLateAnswer)
{
    sAnswerRule refuse;
    refuse.command = cGetValue;
    refuse.retval = 0x10002;
    refuse.text = "busy";
    // The rule is used up by one request, so the second read gets the real answer.
    refuse.times = 1;
    fw->add_rule(refuse);
    const sim_bytes_t refused = ask(kDeviceAddress, cGetValue, words({paramFirmwareVersion}));
    EXPECT_EQ(retval_of(refused), 0x10002u);
    EXPECT_EQ(text_at(refused, kRespTextOffset), "busy");
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cGetValue, words({paramFirmwareVersion}))), eSuccess);

    sAnswerRule silent;
    silent.command = cOpenDevice;
    silent.action = sAnswerRule::eAction::silent;
    fw->add_rule(silent);
    fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cOpenDevice, 1));
    EXPECT_TRUE(port.take().empty());
    // A silent rule suppresses the command's effect as well as its answer: the device stays
    // closed.
    EXPECT_FALSE(fw->device_open());

    sAnswerRule late;
    late.command = cCloseDevice;
    late.action = sAnswerRule::eAction::late;
    late.delay = 300ms;
    fw->add_rule(late);
    fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cCloseDevice, 1));
    const std::vector<sSent> sent = port.take();
    ASSERT_EQ(sent.size(), 1u);
    // The port records the delay next to the frame instead of waiting, so the test does not take
    // 300 ms.
    EXPECT_EQ(sent[0].delay, 300ms);
    // The silent rule above names cOpenDevice, so the rules are cleared before an open is expected
    // to answer.
    fw->clear_rules();
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cOpenDevice)), eSuccess);
}

TEST_F(Knobs, StraysAndMalformedFramesComeBeforeTheAnswer)
{
    sAnswerRule strays;
    strays.command = cGetValue;
    strays.action = sAnswerRule::eAction::strays;
    strays.strays = {eStray::otherAddress, eStray::otherTransaction, eStray::staleAnswer, eStray::indication};
    strays.repeat = 2;
    fw->add_rule(strays);
    fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cGetValue, 1, words({paramFirmwareVersion})));
    std::vector<sSent> sent = port.take();
    // Four kinds, each sent twice, plus the real answer make nine. They come in the order listed:
    // indexes 0 and 1 have the other address, 2 and 3 the other transaction, 4 and 5 are stale, 6
    // and 7 are indications, and 8 is the answer.
    ASSERT_EQ(sent.size(), 9u);
    // None of the strays matches the request's identifier and address; the last one does.
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        const sim_bytes_t& f = sent[i].bytes;
        const bool sameAddress = f[0] == 0x00 && f[1] == 0xFE;
        EXPECT_FALSE(sameAddress && fw_u16(f, 6) == 1 && fw_u16(f, 4) == cGetValue) << i;
    }
    EXPECT_EQ(fw_u16(sent[1].bytes, 6), 1) << "other address keeps the identifier";
    EXPECT_EQ(fw_u16(sent[2].bytes, 6), 2);
    // Identifiers wrap from 255 to 1 and skip 0, so the one before 1 is 255.
    EXPECT_EQ(fw_u16(sent[4].bytes, 6), 255) << "the request before 1 had 255";
    EXPECT_EQ(fw_u16(sent[6].bytes, 4), cIndication);
    EXPECT_EQ(fw_u32(sent[8].bytes, kRespValueOffset), sFirmwareConfig{}.firmwareVersion);

    const struct {
        eMalformed kind;
        sSent::eKind sentAs;
        size_t size;
    } cases[] = {
        {eMalformed::shortFrame, sSent::eKind::frame, 6},
        {eMalformed::overlongRecord, sSent::eKind::record, 104},
        {eMalformed::garbage, sSent::eKind::record, 7},
    };
    for (const auto& c : cases) {
        // Without clearing, the rule of the previous case would still be there for the next
        // request.
        fw->clear_rules();
        sAnswerRule broken;
        broken.command = cGetValue;
        broken.action = sAnswerRule::eAction::malformed;
        broken.malformed = c.kind;
        fw->add_rule(broken);
        fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cGetValue, 1, words({43})));
        sent = port.take();
        // These kinds put a broken frame ahead of an answer that stays intact, so a reader has to
        // discard the first and still accept the second.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].kind, c.sentAs);
        EXPECT_EQ(sent[0].bytes.size(), c.size);
        EXPECT_EQ(retval_of(sent[1].bytes), eSuccess);
    }

    fw->clear_rules();
    sAnswerRule cut;
    cut.command = cGetValue;
    cut.action = sAnswerRule::eAction::malformed;
    cut.malformed = eMalformed::cutAnswer;
    fw->add_rule(cut);
    // This kind damages the answer itself, which arrives with just 14 bytes.
    EXPECT_EQ(ask(kDeviceAddress, cGetValue, words({43})).size(), 14u);
}

} // namespace
