// vfsim: the firmware simulator as a process of its own, serving one root directory until it is
// told to quit (control command "quit", SIGTERM or SIGINT).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "control_server.h"
#include "vf_simulator.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vfsim --root DIR [--no-analog] [--lin usbLIN|usbLINe|both|none]\n"
                 "Serves the interface's device files under DIR; control socket DIR/vfsim.sock.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sSimConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            config.root = argv[++i];
        } else if (arg == "--no-analog") {
            config.analog = false;
        } else if (arg == "--lin" && i + 1 < argc) {
            const std::string which = argv[++i];
            config.usbLIN = which == "usbLIN" || which == "both";
            config.usbLINe = which == "usbLINe" || which == "both";
            if (!config.usbLIN && !config.usbLINe && which != "none")
                return usage();
        } else {
            return usage();
        }
    }
    if (config.root.empty())
        return usage();

    // Every thread inherits the mask, so the signals reach only the wait below.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    try {
        cVfSimulator sim(config);
        cControlServer control(sim, config.root + "/vfsim.sock", [] { ::kill(::getpid(), SIGTERM); });
        std::printf("vfsim ready %s\n", config.root.c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopping, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vfsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
