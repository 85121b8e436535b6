// The interface as the device tests need it: the simulator on a fresh root, with a firmware that
// answers the device-level requests of opening, reading parameters and closing, and a board report
// of the test's choosing. Failures are scripted per test on top of it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "clock_sync.h"
#include "eventually.h"
#include "fd_count.h"
#include "fw_board_report.h"
#include "fw_frames.h"
#include "interface_fixture.h"
#include "j2534.h"
#include "last_error.h"
#include "open_devices.h"
#include "pt_codes.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"
#include "wire_frames.h"

using namespace std::chrono_literals;

class cDeviceFirmware : public cFirmwareModel {
public:
    explicit cDeviceFirmware(const sFirmwareConfig& boards_) : boards(boards_) {}

    // Sent ahead of the answer to every cGetValue: the noise of a busy interface.
    void set_noise(std::function<void(cFirmwarePort&, const sHostFrame&)> noise_)
    {
        std::lock_guard<std::mutex> guard(lock);
        noise = std::move(noise_);
    }

    std::atomic<uint32_t> version{0x01020304};

    void host_frame(cFirmwarePort& port, const sHostFrame& frame) override
    {
        if (!frame.has_header())
            return;
        switch (frame.command()) {
        case cOpenDevice:
        case cWakeOpenDevice:
        case cCloseDevice:
        case cSetValue:
        case cJumpToFirmware:
        case cResetBoard:
        case cTableAddEntry:
            port.send_frame(frame.link, reply_frame(frame, results_frame({}, eSuccess, fw_u32_bytes(0x77))));
            return;
        case cGetBoardInfo:
            port.send_frame(frame.link, reply_frame(frame, board_report_frame({}, boards)));
            return;
        case cGetValue: {
            std::function<void(cFirmwarePort&, const sHostFrame&)> before;
            {
                std::lock_guard<std::mutex> guard(lock);
                before = noise;
            }
            if (before)
                before(port, frame);
            port.send_frame(frame.link, reply_frame(frame, encoded(kValueReplySize, [&](uint8_t* reply) {
                                return encode_value_reply(reply, {}, eSuccess, version);
                            })));
            return;
        }
        default:
            return; // cSyncClock is never answered
        }
    }

private:
    const sFirmwareConfig boards; // what the board report says the interface has
    std::mutex lock;
    std::function<void(cFirmwarePort&, const sHostFrame&)> noise;
};

// One frame the host sent, as far as the sequence tests compare it.
struct sStep {
    eSimLink link;
    uint16_t command;
    quarn_address to;

    friend bool operator==(const sStep& a, const sStep& b)
    {
        return a.link == b.link && a.command == b.command && a.to.board == b.to.board && a.to.addr == b.to.addr;
    }
    friend std::ostream& operator<<(std::ostream& os, const sStep& step)
    {
        return os << link_name(step.link) << ' ' << step.command << " to " << int(step.to.board) << ':'
                  << int(step.to.addr);
    }
};

inline std::vector<sStep> steps_of(const std::vector<sHostFrame>& frames)
{
    std::vector<sStep> steps;
    for (const sHostFrame& frame : frames)
        steps.push_back({frame.link, frame.command(), frame.device_address()});
    return steps;
}

constexpr quarn_address kToDevice{0x00, 0xFE};
constexpr quarn_address kToLinBoard{0x01, 0xD3};

inline std::vector<sStep> steps_on(eSimLink link, const std::vector<sHostFrame>& frames)
{
    std::vector<sStep> steps;
    for (const sStep& step : steps_of(frames))
        if (step.link == link)
            steps.push_back(step);
    return steps;
}

// The frames of PassThruOpen on the main link, and on the LIN link that it starts (the clock
// sync is not answered, so its place among the main link's frames is not fixed).
inline std::vector<sStep> open_steps_main()
{
    return {{eSimLink::main, cOpenDevice, kToDevice},
            {eSimLink::main, cGetBoardInfo, kToDevice},
            {eSimLink::main, cSetValue, kToDevice}};
}

inline std::vector<sStep> open_steps_lin(eSimLink lin)
{
    return {{lin, cJumpToFirmware, kToLinBoard}, {lin, cOpenDevice, kToLinBoard}, {lin, cSyncClock, kToLinBoard}};
}

inline size_t registered_devices()
{
    return quarnDLL.devices().size();
}

class DeviceTest : public InterfaceTest {
public:
    // A lost connection shows after 1 s instead of the firmware's 10 s.
    void SetUp() override
    {
        InterfaceTest::SetUp();
        ::setenv(sim_link::kResponseWaitVariable, "1000", 1);
    }

    // A new interface; the one before, if any, goes first.
    void start(const sSimConfig& config = {}, const sFirmwareConfig& boards = {})
    {
        start_interface(config, [&](cVfSimulator&) {
            firmware = std::make_shared<cDeviceFirmware>(boards);
            return firmware;
        });
    }

    // What the process holds before it opens a device.
    void take_baseline()
    {
        fds = open_fd_count();
        threads = thread_count();
    }

    // Nothing left behind: the simulator closes its ends of the links on its own thread, so the
    // counts are given a moment to settle. A thread just joined may still be listed when the
    // baseline is taken (for a while under an emulator), so fewer threads than then is no fault.
    // `released`: descriptors of the simulator's own that it let go meanwhile.
    void expect_nothing_left(size_t released = 0)
    {
        eventually([&] { return open_fd_count() == fds - released && thread_count() <= threads; });
        EXPECT_EQ(open_fd_count(), fds - released) << "descriptors left open";
        EXPECT_LE(thread_count(), threads) << "threads left running";
        EXPECT_EQ(registered_devices(), 0u);
    }

    void wait_for_clock_sync(uint32_t id) { ASSERT_TRUE(clock_sync_logged(*sim, id)); }

    // A closed device's links are let go by the simulator on its own thread; the next opener
    // would be refused before.
    void close(uint32_t id)
    {
        EXPECT_EQ(PassThruClose(id), STATUS_NOERROR) << last_error();
        EXPECT_TRUE(eventually([&] { return !sim->connected(eSimLink::main); }));
    }

    // The script rule that answers every request `command` to `to` with the return code and text.
    void refuse(uint16_t command, quarn_address to, uint32_t retval, const std::string& text = {})
    {
        sim->script().add(answer_rule(command, to, response_frame({}, retval, text)));
    }

    void silence(uint16_t command, quarn_address to)
    {
        sim->script().add(silent_rule(command, to));
    }

    std::shared_ptr<cDeviceFirmware> firmware;
    size_t fds = 0;
    size_t threads = 0;
};
