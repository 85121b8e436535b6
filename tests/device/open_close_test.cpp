// Opening, waking and closing the device through the exported functions: the frames the firmware
// sees, the links that come up, the topology that results, and that closing takes it all down.
#include "device_fixture.h"
#include "fw_interface.h"
#include "last_error.h"
#include "temp_root.h"

#include <algorithm>

namespace {

// Searches the device's topology list for an exact match of board and address; the tests use it to
// compare the reported resources with the links that came up.
bool has_resource(const cPassThruDevice& device, uint8_t board, uint8_t addr)
{
    return std::any_of(device.topologyList.begin(), device.topologyList.end(), [&](const sQuarnResource& r) {
        return r.address.board == board && r.address.addr == addr;
    });
}

using OpenClose = DeviceTest;

} // namespace

TEST_F(OpenClose, FrameSequenceLinksAndTopologyPerConfiguration)
{
    struct Case {
        const char* name;
        bool analogNode, usbLIN, usbLINe;
        uint8_t can;  // one bit per CAN slot 0 to 6
        bool analog;  // the analog board
        eSimLink lin; // main: no LIN board started
        bool analogLink;
    } cases[] = {
        {"fully equipped", true, true, false, 0x7F, true, eSimLink::usbLIN, true},
        {"no LIN adapter, no analog board", true, false, false, 0x01, false, eSimLink::main, false},
        {"LIN adapter of the other kind", false, false, true, 0x03, false, eSimLink::usbLINe, false},
        {"both LIN nodes: only the first is started", true, true, true, 0x7F, true, eSimLink::usbLIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sSimConfig config;
        config.analog = c.analogNode;
        config.usbLIN = c.usbLIN;
        config.usbLINe = c.usbLINe;
        sFirmwareConfig boards;
        for (size_t slot = 0; slot < boards.canSlots.size(); ++slot)
            boards.canSlots[slot] = (c.can >> slot) & 1u;
        boards.analogBoard = c.analog;
        start(config, boards);
        take_baseline();

        uint32_t id = 0;
        ASSERT_EQ(PassThruOpen("any name", &id), STATUS_NOERROR) << last_error();
        EXPECT_EQ(last_error(), "No error in __FUNCTION__()");
        wait_for_clock_sync(id);
        const std::vector<sHostFrame> frames = sim->log().frames();
        EXPECT_EQ(steps_on(eSimLink::main, frames), open_steps_main());
        for (eSimLink lin : {eSimLink::usbLIN, eSimLink::usbLINe})
            EXPECT_EQ(steps_on(lin, frames), lin == c.lin ? open_steps_lin(lin) : std::vector<sStep>{});
        // The last step writes device parameter 56.
        const sHostFrame* setValue = nullptr;
        for (const sHostFrame& frame : frames)
            if (frame.command() == cSetValue)
                setValue = &frame;
        ASSERT_NE(setValue, nullptr);
        EXPECT_EQ(setValue->bytes.size(), kSetValueSize);
        EXPECT_EQ(decoded(decode_set_value, setValue->bytes).param, 56u);
        EXPECT_EQ(decoded(decode_set_value, setValue->bytes).value, 2000u);
        EXPECT_EQ(sim->connected(eSimLink::analog), c.analogLink);

        cPassThruDevice* device = quarnDLL.find_device(id).get();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTED);
        EXPECT_EQ(has_resource(*device, 0x00, 0x12), c.analogLink);
        EXPECT_EQ(has_resource(*device, 0x01, 0xD3), c.lin == eSimLink::usbLIN);
        EXPECT_EQ(has_resource(*device, 0x01, 0xF3), c.lin == eSimLink::usbLINe);
        EXPECT_EQ(has_resource(*device, 0x00, 0x05), true);

        sim->log().clear();
        ASSERT_EQ(PassThruClose(id), STATUS_NOERROR) << last_error();
        EXPECT_EQ(steps_of(sim->log().frames()), (std::vector<sStep>{{eSimLink::main, cCloseDevice, kToDevice}}));
        EXPECT_EQ(quarnDLL.find_device(id), nullptr);
        expect_nothing_left();
        EXPECT_TRUE(eventually([&] { return !sim->connected(eSimLink::main) && !sim->connected(eSimLink::analog); }));
    }
}

TEST_F(OpenClose, HandlesCountFromOneAndCloseTwiceFails)
{
    start();
    uint32_t first = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &first), STATUS_NOERROR) << last_error();
    EXPECT_EQ(first, 1u);
    close(first);
    // The handle left the registry with the first close, so the second is turned away by its
    // number and not by the state of a device.
    EXPECT_EQ(PassThruClose(first), ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(last_error(), "DeviceID 1 is invalid");
    uint32_t second = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &second), STATUS_NOERROR) << last_error();
    // A closed handle is not given out again: after 1 comes 2, although no device is open.
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(PassThruClose(second), STATUS_NOERROR);
}

TEST_F(OpenClose, NullDeviceIdFailsBeforeAnyDeviceFileAndIssuesNoHandle)
{
    start();
    EXPECT_EQ(PassThruOpen("x", nullptr), ERR_NULL_PARAMETER);
    EXPECT_EQ(last_error(), "Parameter pDeviceID cannot be NULL");
    EXPECT_EQ(PassThruReopen("x", nullptr), ERR_NULL_PARAMETER);
    // No frame and no connection show that the null check comes before any access to the
    // interface.
    EXPECT_EQ(sim->log().size(), 0u);
    EXPECT_FALSE(sim->connected(eSimLink::main));
    uint32_t id = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR);
    // Still 1 after two rejected calls, so the null check also comes before a handle is drawn. An
    // open that fails later does use one up.
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(PassThruClose(id), STATUS_NOERROR);
}

TEST_F(OpenClose, ReopenWakesTheDeviceOnTheMainLinkOnly)
{
    start();
    take_baseline();
    uint32_t id = 0;
    ASSERT_EQ(PassThruReopen("x", &id), STATUS_NOERROR) << last_error();
    // The list covers all links, so it also proves that a reopen writes no parameter and starts no
    // LIN board.
    EXPECT_EQ(steps_of(sim->log().frames()), (std::vector<sStep>{{eSimLink::main, cWakeOpenDevice, kToDevice},
                                                                 {eSimLink::main, cGetBoardInfo, kToDevice}}));
    EXPECT_FALSE(sim->connected(eSimLink::analog));
    ASSERT_NE(quarnDLL.find_device(id), nullptr);
    EXPECT_EQ(quarnDLL.find_device(id)->state.deviceState, DEVICE_CONNECTED);
    ASSERT_EQ(PassThruClose(id), STATUS_NOERROR);
    expect_nothing_left();
}

TEST_F(OpenClose, ReopenNeedsACanChannelInStatusTwo)
{
    // The rows mark out what counts as a running channel: one character between CanChannelStatus
    // and the equals sign, which need not be a digit, and the value 2 on the same line. Leading
    // blanks, other lines and trailing text do no harm; a missing character or a line break before
    // the value does.
    struct Case {
        const char* statistics; // nullptr: no file
        bool passes;
    } cases[] = {
        {"CanChannelStatus0 = 0x00000002\n", true},
        {"x\nCanChannelStatus3 = 0x00000002 (running)\nlast", true},
        {"  CanChannelStatusX = 0x00000002", true},
        {"CanChannelStatus0 = 0x00000001\nCanChannelStatus1 = 0x00000000\n", false},
        {"CanChannelStatus = 0x00000002\n", false},
        {"CanChannelStatus0 =\n 0x00000002\n", false},
        {"", false},
        {nullptr, false},
    };
    start();
    const std::string file = "/sys/kernel/debug/tamo2_rt/stats_ShmemInfo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statistics ? c.statistics : "no file");
        if (c.statistics)
            sim->set_system_file(file, c.statistics);
        else
            sim->remove_system_file(file);
        uint32_t id = 0;
        const int32_t status = PassThruReopen(nullptr, &id);
        if (c.passes) {
            ASSERT_EQ(status, STATUS_NOERROR) << last_error();
            // The device must be gone before the next row, whose reopen would otherwise find the
            // main link taken.
            close(id);
        } else {
            EXPECT_EQ(status, ERR_FAILED);
            EXPECT_EQ(last_error(), "No channels available for PassThruReopen");
            EXPECT_EQ(registered_devices(), 0u);
        }
    }
}

TEST_F(OpenClose, ClosingABrokenDeviceSendsNoCloseCommand)
{
    start();
    uint32_t id = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR);
    // A clock sync arriving after the log is cleared would be counted as a frame of the close.
    wait_for_clock_sync(id);
    // The state is set by hand while the links are still up, so the missing close command is due
    // to the state and not to a dead link.
    quarnDLL.find_device(id)->state.setDeviceStateConnectionBroken();
    sim->log().clear();
    EXPECT_EQ(PassThruClose(id), STATUS_NOERROR);
    EXPECT_EQ(last_error(), "No error in __FUNCTION__()");
    EXPECT_EQ(sim->log().size(), 0u);
}

TEST_F(OpenClose, RefusedOrUnansweredCloseIsOnlyLogged)
{
    start();
    for (bool silent : {false, true}) {
        uint32_t id = 0;
        ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR) << last_error();
        if (silent)
            silence(cCloseDevice, kToDevice);
        else
            refuse(cCloseDevice, kToDevice, eFailed, "busy");
        // The helper expects STATUS_NOERROR in both rounds: the firmware's refusal or silence does
        // not reach the caller.
        close(id);
        EXPECT_EQ(last_error(), "No error in __FUNCTION__()");
        EXPECT_EQ(registered_devices(), 0u);
        // Otherwise the refusal from the first round would still be in the script when the second
        // adds its silence.
        sim->script().clear();
    }
}

// As with the driver, a new open is admitted as soon as the host's close has returned.
TEST(ReopenAfterClose, EveryOpenRightAfterACloseIsAdmitted)
{
    cTempRoot root;
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    // Declared after the root, so it is destroyed first and never outlives the directory it works
    // in.
    cSimulatedInterface iface(root.path);
    for (int i = 0; i < 100; ++i) {
        uint32_t device = 0;
        ASSERT_EQ(PassThruOpen(nullptr, &device), STATUS_NOERROR) << "open " << i << ": " << last_error();
        // Called directly and not through the fixture's close, which waits for the link to be
        // released and would hide the very race this loop is after.
        ASSERT_EQ(PassThruClose(device), STATUS_NOERROR) << "close " << i;
    }
}
