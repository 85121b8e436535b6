// Every way PassThruOpen can fail on its way up: the status and text the caller gets, and that
// the failed call leaves no device, no reader and no descriptor behind and uses up its DeviceID.
#include "device_fixture.h"

#include <pthread.h>

namespace {

using OpenFailure = DeviceTest;

// Expected for eVbattLoss from the main device and from the LIN board alike; the firmware's number
// does not appear in it.
constexpr char kNoVoltage[] = "No voltage on vehicle connector, connect cable or check circuit";
constexpr char kLost[] = "Device not connected or connection broken";

} // namespace

TEST_F(OpenFailure, EachStepEndsWithItsCodeAndTextAndLeavesNothing)
{
    // A refusal normally reads as its number and the firmware's text; without a text the library
    // names what it was waiting for, as in error 7 'Waiting for get config response'. Two codes
    // differ: eVbattLoss has a text of its own, and eNotSupported returns ERR_NOT_SUPPORTED
    // instead of ERR_FAILED.
    struct Case {
        const char* name;
        // Gets the fixture as an argument, since the lambdas in the table capture nothing.
        std::function<void(DeviceTest&)> arrange;
        int32_t code;
        std::string text;
        bool analogNode = true;
    } cases[] = {
        {"no vehicle voltage", [](DeviceTest& t) { t.refuse(cOpenDevice, kToDevice, eVbattLoss); }, ERR_FAILED,
         kNoVoltage},
        {"open refused with a text",
         [](DeviceTest& t) { t.refuse(cOpenDevice, kToDevice, eDeviceInUse, "in use"); }, ERR_FAILED,
         "Firmware error 14 'in use'"},
        {"board report refused without a text",
         [](DeviceTest& t) { t.refuse(cGetBoardInfo, kToDevice, eFailed); }, ERR_FAILED,
         "Firmware error 7 'Waiting for get config response'"},
        {"parameter refused as not supported", [](DeviceTest& t) { t.refuse(cSetValue, kToDevice, eNotSupported); },
         ERR_NOT_SUPPORTED, "Firmware error 1 'Waiting for set value response'"},
        {"LIN board without vehicle voltage",
         [](DeviceTest& t) { t.refuse(cOpenDevice, kToLinBoard, eVbattLoss); }, ERR_FAILED, kNoVoltage},
        {"LIN board refuses to start its firmware",
         [](DeviceTest& t) { t.refuse(cJumpToFirmware, kToLinBoard, eInitTimeout, "no image"); }, ERR_FAILED,
         "Firmware error 520 'no image'"},
        {"no Timestamp file for the clock",
         [](DeviceTest& t) { t.sim->remove_system_file("/sys/kernel/debug/tamo2_rt/Timestamp"); }, ERR_FAILED,
         "Opening Timestamp file failed."},
        {"Timestamp file without a number",
         [](DeviceTest& t) { t.sim->set_system_file("/sys/kernel/debug/tamo2_rt/Timestamp", "none\n"); },
         ERR_FAILED, "Opening Timestamp file failed."},
        {"analog board reported without its device node", [](DeviceTest&) {}, ERR_FAILED,
         "Failed to open /dev/vf_analog5 /dev/vf_analog5", false},
        {"main link refused to this opener", [](DeviceTest& t) { t.sim->refuse_opens(eSimLink::main, true); },
         ERR_FAILED, "Failed to open /dev/vf4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sSimConfig config;
        // The board report keeps its defaults, which include the analog board, so false here makes
        // the report and the device nodes disagree.
        config.analog = c.analogNode;
        start(config);
        take_baseline();
        // Has to follow the start, because the rules and files it changes belong to the simulator
        // just created.
        c.arrange(*this);
        // A recognisable value that shows whether the failed call wrote to pDeviceID.
        uint32_t id = 0xDEAD;
        const uint32_t before = quarnDLL.handle_counter();
        EXPECT_EQ(PassThruOpen(nullptr, &id), c.code);
        const uint32_t after = quarnDLL.handle_counter();
        EXPECT_GT(after, before) << "the failed open issued no DeviceID";
        EXPECT_EQ(last_error(), c.text);
        EXPECT_EQ(id, 0xDEADu) << "pDeviceID written by a failed open";
        expect_nothing_left();
        EXPECT_TRUE(eventually([&] { return !sim->connected(eSimLink::main); }));

        // The failed call used up its DeviceID.
        sim->script().clear();
        // Everything a row may have changed is put back, whether this row did so or not; the
        // Timestamp file may have been removed or filled with text.
        sim->refuse_opens(eSimLink::main, false);
        sim->set_system_file("/sys/kernel/debug/tamo2_rt/Timestamp", "1000000\n");
        // The missing analog node was fixed at the start and cannot be added here, so in that row
        // a second open would fail again.
        if (c.analogNode) {
            ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR) << last_error();
            // The counter holds the next DeviceID to be issued: if it went from 1 to 2 in the
            // failed call, this open gets 2.
            EXPECT_EQ(id, after);
            close(id);
        }
    }
}

TEST_F(OpenFailure, SilenceAtEachStepIsALostConnection)
{
    // One step on the main link and one on the LIN link, so a missing answer is tried on both.
    const struct {
        uint16_t command;
        quarn_address to;
    } steps[] = {{cOpenDevice, kToDevice}, {cJumpToFirmware, kToLinBoard}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        start();
        take_baseline();
        silence(step.command, step.to);
        uint32_t id = 0;
        // Silence gives a different code from a refusal, which ends in ERR_FAILED or
        // ERR_NOT_SUPPORTED.
        EXPECT_EQ(PassThruOpen(nullptr, &id), ERR_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(last_error(), kLost);
        expect_nothing_left();
    }
}

TEST_F(OpenFailure, SecondOpenerIsRefusedAndTheFirstKeepsItsDevice)
{
    start();
    uint32_t first = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &first), STATUS_NOERROR) << last_error();
    uint32_t second = 0;
    EXPECT_EQ(PassThruOpen(nullptr, &second), ERR_FAILED);
    EXPECT_EQ(last_error(), "Failed to open /dev/vf4");
    // Only the first device is counted: the refused opener is not registered and does not displace
    // it.
    EXPECT_EQ(registered_devices(), 1u);
    char fw[80], dll[80], api[80];
    EXPECT_EQ(PassThruReadVersion(first, fw, dll, api), STATUS_NOERROR) << last_error();
    close(first);
    ASSERT_EQ(PassThruOpen(nullptr, &second), STATUS_NOERROR) << last_error();
    // The refused open used up DeviceID 2, so the third call gets 3.
    EXPECT_EQ(second, 3u);
    close(second);
}

TEST_F(OpenFailure, ReaderThatCannotStartFailsAtOnce)
{
    start();
    take_baseline();
    // No thread can get a stack as large as the address space.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // All bits set except the low 20, which keeps the size a multiple of 1 MiB and so of the page
    // size.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, static_cast<size_t>(-1) & ~static_cast<size_t>(0xFFFFF)), 0);
    // This default applies to every thread the process creates without attributes of its own, so
    // the simulator has to be running already.
    ASSERT_EQ(pthread_setattr_default_np(&attr), 0);
    uint32_t id = 0;
    const int32_t status = PassThruOpen(nullptr, &id);
    const std::string text = last_error();
    // A default of 8 MiB is put back before anything is checked, so that later threads can start
    // again. The status and text were saved beforehand.
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(status, ERR_FAILED);
    EXPECT_EQ(text, "Failed to start upstream_main");
    EXPECT_EQ(sim->log().size(), 0u) << "nothing is sent without a reader";
    expect_nothing_left();
}
