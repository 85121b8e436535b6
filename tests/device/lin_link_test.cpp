// The LIN serial link lost under the library: its reader stops the link and marks the device
// broken, whoever waits on the device wakes with 8, and closing while the reader stops itself
// joins every reader once and leaves nothing open.
#include "device_fixture.h"

#include <future>
#include <random>

namespace {

using LinLink = DeviceTest;

// An unplugged adapter takes the simulator's two ends of its pseudo-terminal with it.
constexpr size_t kUnpluggedAdapter = 2;

// The link is compared as well as the command because the same open has already sent a cOpenDevice
// on the main link, which would match too early.
bool is_lin_open(const sHostFrame& frame)
{
    return frame.link == eSimLink::usbLIN && frame.command() == cOpenDevice;
}

} // namespace

TEST_F(LinLink, CutWhileTheOpenWaitsOnItFailsTheOpenAtOnce)
{
    start();
    take_baseline();
    // Without an answer from the LIN board PassThruOpen stays in its wait, so the cut below finds
    // it there.
    silence(cOpenDevice, kToLinBoard);
    auto open = std::async(std::launch::async, [] {
        uint32_t id = 0;
        return PassThruOpen(nullptr, &id);
    });
    // The request must be out before the cut, otherwise the open would fail at another step than
    // the wait under test.
    ASSERT_TRUE(sim->log().wait_for(is_lin_open, 5s));
    const auto cut = std::chrono::steady_clock::now();
    sim->cut(eSimLink::usbLIN);
    EXPECT_EQ(open.get(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - cut, 9s) << "the wait was not woken by the lost link";
    EXPECT_EQ(last_error(), "Device not connected or connection broken");
    // The baseline was taken with the adapter plugged in, so the simulator's two descriptors for
    // it are subtracted: the target is the baseline minus 2.
    expect_nothing_left(kUnpluggedAdapter);
}

TEST_F(LinLink, CutAfterOpenBreaksTheDeviceAndWakesItsWaiter)
{
    start();
    take_baseline();
    uint32_t id = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR) << last_error();
    wait_for_clock_sync(id);
    cPassThruDevice* device = quarnDLL.find_device(id).get();
    silence(cGetValue, kToDevice);
    // The clock sync has been logged by now, so frame number sent + 1 is the version request and
    // not a late frame of the open.
    const size_t sent = sim->log().size();
    auto waiter = std::async(std::launch::async, [id] {
        char fw[80], dll[80], api[80];
        return PassThruReadVersion(id, fw, dll, api);
    });
    ASSERT_TRUE(sim->log().wait_for(sent + 1, 5s));
    const auto cut = std::chrono::steady_clock::now();
    sim->cut(eSimLink::usbLIN);
    EXPECT_EQ(waiter.get(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - cut, 9s) << "the waiter was not woken by the lost link";
    // Only the LIN link was cut, yet the whole device counts as broken. The raw pointer owns
    // nothing and is read here, before PassThruClose takes the device out of the registry.
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTION_BROKEN);

    char fw[80], dll[80], api[80];
    EXPECT_EQ(PassThruReadVersion(id, fw, dll, api), ERR_DEVICE_NOT_CONNECTED);
    const size_t beforeClose = sim->log().size();
    EXPECT_EQ(PassThruClose(id), STATUS_NOERROR);
    EXPECT_EQ(sim->log().size(), beforeClose) << "a broken device was sent the close command";
    expect_nothing_left(kUnpluggedAdapter);
}

TEST_F(LinLink, CloseRacingTheLinReadersOwnStopJoinsEveryReaderOnce)
{
    // The fixed seed repeats the same delays in every run; the interleaving of the threads still
    // varies.
    std::mt19937 random(4);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        start();
        take_baseline();
        uint32_t id = 0;
        ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR) << last_error();
        // Between 0 and 2999 microseconds, drawn before the thread starts so that the generator is
        // used by this thread alone.
        const auto delay = std::chrono::microseconds(random() % 3000);
        std::thread unplug([&] {
            std::this_thread::sleep_for(delay);
            sim->cut(eSimLink::usbLIN);
        });
        // Odd rounds hold the close back as well, so that either side may come first; even rounds
        // close at once.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        EXPECT_EQ(PassThruClose(id), STATUS_NOERROR) << last_error();
        // The cut has to be over before counting, since the two descriptors subtracted below are
        // released by it and this thread would be counted too.
        unplug.join();
        expect_nothing_left(kUnpluggedAdapter);
        EXPECT_TRUE(eventually([&] { return !sim->connected(eSimLink::main); }));
    }
}
