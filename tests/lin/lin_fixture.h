// An opened interface with a LIN board, for LIN channels end to end: connecting with pins and a
// pass filter for every frame, LIN messages, and reading what the slave's frames became.
#pragma once

#include <string>
#include <vector>

#include "../ioctl/ioctl_fixture.h"
#include "fw_lin_bus.h"
#include "log_capture.h"

// A LIN message: identifier byte, then data bytes.
inline PASSTHRU_MSG lin_msg(const sim_bytes_t& bytes)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = ZR_LIN_PS;
    msg.DataSize = static_cast<uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), msg.Data);
    return msg;
}

// The two kinds of LIN board and the J1962_PINS values of their resources.
struct sLinBoardKind {
    const char* name;
    bool usbLINe;
    uint32_t pins[2];
};
constexpr sLinBoardKind kLinBoards[] = {{"usbLIN", false, {0x0100, 0x0400}}, {"usbLINe", true, {0x1F00, 0x2200}}};

inline sFirmwareConfig lin_board_config(const sLinBoardKind& kind)
{
    sFirmwareConfig config;
    config.usbLIN = !kind.usbLINe;
    config.usbLINe = kind.usbLINe;
    return config;
}

class LinTest : public IoctlTest {
protected:
    static constexpr uint32_t kRate = 19200;

    void TearDown() override
    {
        IoctlTest::TearDown();
        if (logging) {
            quarnDLL.debugEnabled = false;
            quarnDLL.logStream = previousLog;
        }
    }

    // The debug log is captured from now on; call before opening.
    void log_to_text()
    {
        previousLog = quarnDLL.logStream;
        quarnDLL.logStream = &logFile;
        quarnDLL.debugEnabled = true;
        logging = true;
    }

    bool logged(const std::string& line) { return capture.text().find(line) != std::string::npos; }

    // A LIN channel on the pins, open on the LIN board, passing every frame.
    uint32_t connect_lin(uint32_t pins, uint32_t flags = 0)
    {
        const uint32_t channel = connect(ZR_LIN_PS, kRate, flags);
        EXPECT_EQ(set_config(channel, {{J1962_PINS, pins}}).code, STATUS_NOERROR) << last_error();
        PASSTHRU_MSG mask = lin_msg({0x00});
        PASSTHRU_MSG pattern = lin_msg({0x00});
        uint32_t filter = 0;
        EXPECT_EQ(PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &filter), STATUS_NOERROR)
            << last_error();
        return channel;
    }

    std::string bus_of(uint32_t channel) { return firmware->channel(address_of(channel)).bus; }

    // Messages until `count` have come or `timeout` ms passed with none.
    std::vector<PASSTHRU_MSG> read_all(uint32_t channel, size_t count, uint32_t timeout = 5000)
    {
        std::vector<PASSTHRU_MSG> got;
        while (got.size() < count) {
            std::vector<PASSTHRU_MSG> more = read(channel, static_cast<uint32_t>(count - got.size()), timeout);
            if (more.empty())
                break;
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }

private:
    cCapture capture;
    std::ostream logFile{&capture};
    std::ostream* previousLog = nullptr;
    bool logging = false;
};
