// The simulator's line-based control protocol on a UNIX stream socket, for tests that run the
// simulator as a process of its own. One command per line, one reply line per command ("ok ..." or
// "err ..."); the commands are listed in sim/README.md.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "fw_interface.h"

class cControlServer {
public:
    // on_quit runs on the server's thread after "quit" was answered. Lines that begin with "fw "
    // go to the firmware behind the simulator.
    cControlServer(cSimulatedInterface& iface, const std::string& socketPath, std::function<void()> on_quit);
    ~cControlServer();
    cControlServer(const cControlServer&) = delete;
    cControlServer& operator=(const cControlServer&) = delete;

    // One command line without its newline; the reply without its newline.
    std::string execute(const std::string& line);

private:
    void run();

    cVfSimulator& sim;
    cFirmware& fw;
    const std::string socketPath;
    std::function<void()> on_quit;
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
};
