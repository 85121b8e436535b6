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
        cRecordingPort port;
        cFirmware fw(port, c.config);
        fw.host_frame(port, host_request(eSimLink::main, kDeviceAddress, cGetBoardInfo, 3));
        const std::vector<sSent> sent = port.take();
        ASSERT_EQ(sent.size(), 1u);
        const sim_bytes_t& answer = sent[0].bytes;
        ASSERT_GE(answer.size(), kBoardReportMinSize);
        EXPECT_EQ(header_of(answer).command, cGetBoardInfo);
        EXPECT_EQ(header_of(answer).major_transaction_id, 3);
        EXPECT_EQ(decoded(decode_response, answer).retval, eSuccess);
        // What the library will build, with the LIN board it would start.
        const eLinNode node = quarn_lin_node_to_start(c.config.usbLIN, c.config.usbLINe);
        const sQuarnConfiguration read = quarn_read_board_report(nullptr, answer.data(), answer.size(), node, nullptr);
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

class Device : public FirmwareTest {
protected:
    sim_bytes_t set_pin(cQuarnAddress to, const sPinControl& fields)
    {
        return ask_with(to, cSetPin, [&](uint8_t* f, wireframe_header_t h) { return encode_pin_control(f, h, fields); });
    }
};

TEST_F(Device, AnswersCarryTheRequestsHeader)
{
    const sim_bytes_t answer = ask(kDeviceAddress, cOpenDevice, {}, 0x42);
    ASSERT_EQ(answer.size(), kRespGeneralMinSize + 4);
    const wireframe_header_t header = header_of(answer);
    EXPECT_EQ(header.device_address.board, 0x00);
    EXPECT_EQ(header.device_address.addr, 0xFE);
    EXPECT_EQ(header.host_address.board, 0xFF);
    EXPECT_EQ(header.host_address.addr, 0xFD);
    EXPECT_EQ(header.command, cOpenDevice);
    EXPECT_EQ(header.major_transaction_id, 0x42);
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
    const sim_bytes_t volts = get_value(kDeviceAddress, paramVVehicle);
    EXPECT_EQ(value_of(volts), 0u);
    fw->set_vehicle_voltage(true);
    EXPECT_EQ(retval_of(ask(kDeviceAddress, cWakeOpenDevice)), eSuccess);
}

TEST_F(Device, ParametersOfTheDevice)
{
    const sim_bytes_t version = get_value(kDeviceAddress, paramFirmwareVersion);
    EXPECT_EQ(retval_of(version), eSuccess);
    EXPECT_EQ(value_of(version), sFirmwareConfig{}.firmwareVersion);

    EXPECT_EQ(retval_of(set_value(kDeviceAddress, 56, 2000)), eSuccess);
    EXPECT_EQ(fw->param(kDeviceAddress, 56), 2000u);
    EXPECT_EQ(value_of(get_value(kDeviceAddress, 56)), 2000u);

    // Parameters the device does not keep, read or written.
    EXPECT_EQ(retval_of(get_value(kDeviceAddress, paramDataRate)), eNotSupported);
    EXPECT_EQ(retval_of(set_value(kDeviceAddress, 999, 1)), eNotSupported);

    // The device's clock runs.
    const uint32_t t1 = value_of(get_value(kDeviceAddress, paramTimestamp));
    std::this_thread::sleep_for(2ms);
    const uint32_t t2 = value_of(get_value(kDeviceAddress, paramTimestamp));
    EXPECT_GE(t2 - t1, 2000u);
}

TEST_F(Device, StringsByTheirId)
{
    const auto get_string = [&](uint32_t id) {
        return ask_with(kDeviceAddress, cGetString,
                        [&](uint8_t* f, wireframe_header_t h) { return encode_get_string(f, h, id); });
    };
    const sim_bytes_t serial = get_string(0);
    EXPECT_EQ(retval_of(serial), eSuccess);
    EXPECT_EQ(string_reply(serial), sFirmwareConfig{}.strings.at(0));
    const sim_bytes_t unknown = get_string(77);
    EXPECT_EQ(retval_of(unknown), eInvalidId);
    EXPECT_EQ(response_text(unknown), "Unknown string id");
}

sHostFrame nv_write(uint32_t offset, const sim_bytes_t& data)
{
    return encoded_request(eSimLink::main, kDeviceAddress, cSetData, 7, [&](uint8_t* f, wireframe_header_t h) {
        return encode_set_nv(f, kEntryFrameMax, h, offset, data.data(), static_cast<uint32_t>(data.size()));
    });
}

sHostFrame nv_read(uint32_t offset, uint32_t length)
{
    return encoded_request(eSimLink::main, kDeviceAddress, cGetData, 7,
                           [&](uint8_t* f, wireframe_header_t h) { return encode_get_nv(f, h, offset, length); });
}

// Writes the encoder cannot make: of another area, or without the write guard.
sHostFrame nv_write_by_hand(uint32_t area, uint32_t offset, const sim_bytes_t& data, uint8_t guard)
{
    sim_bytes_t payload = words({area, offset, static_cast<uint32_t>(data.size())});
    payload.insert(payload.end(), {0, 0, 0, guard});
    payload.insert(payload.end(), data.begin(), data.end());
    return host_request(eSimLink::main, kDeviceAddress, cSetData, 7, payload);
}

TEST_F(Device, UserAreaWritesAndReads)
{
    ASSERT_EQ(retval_of(ask(nv_write(10, {1, 2, 3}))), eSuccess);
    const sim_bytes_t read = ask(nv_read(9, 5));
    ASSERT_EQ(read.size(), kNvReplyHead + 5);
    EXPECT_EQ(retval_of(read), eSuccess);
    const sNvReply reply = decoded(decode_nv_reply, read);
    EXPECT_EQ(reply.Parameter, 1u);
    EXPECT_EQ(reply.DataSize, 5u);
    EXPECT_EQ(bytes_of(reply.data), (sim_bytes_t{0xFF, 1, 2, 3, 0xFF}));

    struct sRefusal {
        const char* name;
        sHostFrame request;
        uint32_t retval;
    };
    const uint32_t size = static_cast<uint32_t>(sFirmwareConfig{}.userAreaSize);
    const sRefusal refusals[] = {
        {"write without its guard byte", nv_write_by_hand(kUserDataArea, 0, {1}, 0), eFailed},
        {"write past the area", nv_write(size - 1, {1, 2}), eInvalidValue},
        {"write of another area", nv_write_by_hand(2, 0, {1}, kNvWriteGuard), eInvalidValue},
        {"write longer than it says",
         [] {
             sim_bytes_t bytes = nv_write(0, {1}).bytes;
             bytes.push_back(9);
             return host_frame_of(eSimLink::main, std::move(bytes));
         }(),
         eInvalidMsgLength},
        {"read of more than an answer holds", nv_read(0, 73), eInvalidMsgLength},
        {"read past the area", nv_read(size - 2, 3), eInvalidValue},
        {"read with an offset near 4 GiB", nv_read(0xFFFFFFFF, 2), eInvalidValue},
        {"read of another area", host_request(eSimLink::main, kDeviceAddress, cGetData, 7, words({0, 0, 1})),
         eInvalidValue},
    };
    const sim_bytes_t before = fw->user_area();
    for (const sRefusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(retval_of(ask(r.request)), r.retval);
    }
    EXPECT_EQ(fw->user_area(), before);
}

TEST_F(Device, PinsAreSwitchedToOneResourceAtATime)
{
    // Single-wire and fault-tolerant transceivers of board 5 share pin 21.
    EXPECT_EQ(retval_of(set_pin({0x05, 0x45}, {1, 21, 0})), eSuccess);
    EXPECT_EQ(retval_of(set_pin({0x05, 0x25}, {1, 21, 22})), ePinConflict);
    EXPECT_EQ(retval_of(set_pin({0x05, 0x45}, {0, 21, 0})), eSuccess);
    EXPECT_FALSE(fw->attached_pins({0x05, 0x45}));
    EXPECT_EQ(retval_of(set_pin({0x05, 0x45}, {0, 21, 0})), eInvalidValue);
    EXPECT_EQ(retval_of(set_pin({0x05, 0x25}, {1, 21, 22})), eSuccess);
    EXPECT_EQ(fw->attached_pins({0x05, 0x25})->pinMinor, 22u);
    // A resource the interface does not have.
    EXPECT_EQ(retval_of(set_pin({0x00, 0x77}, {1, 5, 0})), eInvalidId);
}

TEST_F(Device, SleepModeIsKeptPerAddress)
{
    EXPECT_EQ(retval_of(ask_with({0x00, 0x05}, cSetSleepMode,
                                 [](uint8_t* f, wireframe_header_t h) { return encode_set_sleep_mode(f, h, {2, 500}); })),
              eSuccess);
    EXPECT_EQ(fw->sleep_mode({0x00, 0x05}), (std::pair<uint32_t, uint32_t>{2, 500}));
    EXPECT_FALSE(fw->sleep_mode(kDeviceAddress));
}

TEST_F(Device, ShortRequestsAreRefusedAndNothingCrashes)
{
    // Every command of the device, with every payload length up to what it needs and random bytes.
    std::mt19937 random(1);
    for (uint16_t command = 0; command < 300; ++command)
        for (size_t length = 0; length < 40; ++length) {
            sim_bytes_t bytes = host_request(eSimLink::main, kDeviceAddress, command, 9).bytes;
            bytes.resize(length);
            for (size_t i = kWireHeaderSize; i < length; ++i)
                bytes[i] = static_cast<uint8_t>(random());
            fw->host_frame(port, host_frame_of(eSimLink::main, std::move(bytes)));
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
    EXPECT_EQ(retval_of(ask_lin(cOpenDevice)), eFailed);

    const sim_bytes_t jumped = ask_lin(cJumpToFirmware, {}, 0x11);
    EXPECT_EQ(address_bytes(header_of(jumped)), (sim_bytes_t{0x00, 0xFD, 0x01, 0xD3}));
    EXPECT_EQ(header_of(jumped).command, cJumpToFirmware | 0x8000);
    EXPECT_EQ(header_of(jumped).major_transaction_id, 0x11);
    EXPECT_EQ(retval_of(jumped), eSuccess);
    // Already running: the library takes this as success too.
    EXPECT_EQ(retval_of(ask_lin(cJumpToFirmware)), eFailed);

    EXPECT_EQ(retval_of(ask_lin(cOpenDevice)), eSuccess);
    EXPECT_TRUE(fw->lin_board(eSimLink::usbLIN).open);

    port.take();
    fw->host_frame(port, encoded_request(eSimLink::usbLIN, kLinBoardAddress, cSyncClock, 6,
                                         [](uint8_t* f, wireframe_header_t h) { return encode_sync_clock(f, h, 123456); }));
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

class Knobs : public FirmwareTest {
protected:
    static sHostFrame get_value_request(uint32_t param)
    {
        return encoded_request(eSimLink::main, kDeviceAddress, cGetValue, 1,
                               [&](uint8_t* f, wireframe_header_t h) { return encode_get_value(f, h, param); });
    }
};

TEST_F(Knobs, RefusalSilenceAndLateAnswer)
{
    sAnswerRule refuse;
    refuse.command = cGetValue;
    refuse.retval = 0x10002;
    refuse.text = "busy";
    refuse.times = 1;
    fw->add_rule(refuse);
    const sim_bytes_t refused = get_value(kDeviceAddress, paramFirmwareVersion);
    EXPECT_EQ(retval_of(refused), 0x10002u);
    EXPECT_EQ(response_text(refused), "busy");
    EXPECT_EQ(retval_of(get_value(kDeviceAddress, paramFirmwareVersion)), eSuccess);

    sAnswerRule silent;
    silent.command = cOpenDevice;
    silent.action = sAnswerRule::eAction::silent;
    fw->add_rule(silent);
    fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cOpenDevice, 1));
    EXPECT_TRUE(port.take().empty());
    EXPECT_FALSE(fw->device_open());

    sAnswerRule late;
    late.command = cCloseDevice;
    late.action = sAnswerRule::eAction::late;
    late.delay = 300ms;
    fw->add_rule(late);
    fw->host_frame(port, host_request(eSimLink::main, kDeviceAddress, cCloseDevice, 1));
    const std::vector<sSent> sent = port.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].delay, 300ms);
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
    fw->host_frame(port, get_value_request(paramFirmwareVersion));
    std::vector<sSent> sent = port.take();
    ASSERT_EQ(sent.size(), 9u);
    // None of the strays matches the request's identifier and address; the last one does.
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        const sim_bytes_t& f = sent[i].bytes;
        const wireframe_header_t h = header_of(f);
        const bool sameAddress = h.device_address.board == 0x00 && h.device_address.addr == 0xFE;
        EXPECT_FALSE(sameAddress && h.major_transaction_id == 1 && h.command == cGetValue) << i;
    }
    EXPECT_EQ(header_of(sent[1].bytes).major_transaction_id, 1) << "other address keeps the identifier";
    EXPECT_EQ(header_of(sent[2].bytes).major_transaction_id, 2);
    EXPECT_EQ(header_of(sent[4].bytes).major_transaction_id, 255) << "the request before 1 had 255";
    EXPECT_EQ(header_of(sent[6].bytes).command, cIndication);
    EXPECT_EQ(value_of(sent[8].bytes), sFirmwareConfig{}.firmwareVersion);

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
        fw->clear_rules();
        sAnswerRule broken;
        broken.command = cGetValue;
        broken.action = sAnswerRule::eAction::malformed;
        broken.malformed = c.kind;
        fw->add_rule(broken);
        fw->host_frame(port, get_value_request(43));
        sent = port.take();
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
    EXPECT_EQ(get_value(kDeviceAddress, 43).size(), 14u);
}

} // namespace
