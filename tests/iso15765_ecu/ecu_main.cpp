// iso_ecu: the test ECU as a program, a node on one bus of a running vfsim.
//   iso_ecu SOCKET BUS [RX_ID TX_ID [BS STMIN]]
// (identifiers in hex, default 7e0 and 7e8; its flow control, default BS 8 and STmin 1 ms)
// Prints "iso_ecu ready" once it has joined, answers diagnostic requests until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include "iso_ecu.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: iso_ecu SOCKET BUS [RX_ID TX_ID [BS STMIN]]\n");
        return 2;
    }
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    cIsoEcu::sConfig config;
    config.socketPath = argv[1];
    config.bus = argv[2];
    if (argc == 7) {
        config.bs = static_cast<uint8_t>(std::strtoul(argv[5], nullptr, 0));
        config.stmin = static_cast<uint8_t>(std::strtoul(argv[6], nullptr, 0));
    }
    if (argc >= 5) {
        config.rxId = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
        config.txId = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
    }
    try {
        cIsoEcu ecu(config);
        ecu.set_handler(diagnostic_answer);
        std::printf("iso_ecu ready\n");
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopping, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "iso_ecu: %s\n", error.what());
        return 1;
    }
    return 0;
}
