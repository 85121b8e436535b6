// The bus port: a UNIX stream socket through which programs outside the simulator are nodes on
// its virtual CAN buses. A client joins one bus, then sees every frame put on it by anyone else
// and puts frames on it itself; the protocol is in sim/README.md.
#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "fw_firmware.h"

class cBusPort {
public:
    // Serves `socketPath` until destroyed; installs itself as the firmware's bus observer.
    cBusPort(cFirmware& firmware, const std::string& socketPath);
    ~cBusPort();
    cBusPort(const cBusPort&) = delete;
    cBusPort& operator=(const cBusPort&) = delete;

private:
    struct sClient {
        int fd = -1;
        uint64_t peer = 0; // its frames' tag on the bus
        std::string bus;   // empty until it joined
        std::string in;
        std::string out; // guarded by `lock`
        bool dead = false;
    };

    void run();
    void observe(const sBusFrame& frame);
    // One line of a client; the reply goes to its output.
    void execute(sClient& client, const std::string& line);
    void queue(sClient& client, const std::string& line);
    void wake();

    cFirmware& firmware;
    const std::string socketPath;
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    std::mutex lock;
    std::list<sClient> clients;
    uint64_t lastPeer = 0;
    bool stopping = false;
    std::thread thread;
};
