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
#include "fw_bus_port.h"
#include "fw_config.h"
#include "fw_interface.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vfsim --root DIR [--lin usbLIN|usbLINe|both|none] [firmware options]\n"
                 "Serves the interface's device files under DIR; control socket DIR/vfsim.sock.\n"
                 "Firmware options (the default is the fully equipped interface):\n%s",
                 kFirmwareOptionsHelp);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    sFirmwareConfig firmware;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
            continue;
        }
        if (arg == "--lin" && i + 1 < argc)
            arg = "--lin=" + std::string(argv[++i]);
        if (apply_firmware_option(firmware, arg) != eOptionResult::applied)
            return usage();
    }
    if (root.empty())
        return usage();

    // Every thread inherits the mask, so the signals reach only the wait below.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    try {
        cSimulatedInterface iface(link_config(firmware, root), firmware);
        cControlServer control(iface, root + "/vfsim.sock", [] { ::kill(::getpid(), SIGTERM); });
        cBusPort busPort(iface.fw(), root + "/vfsim-bus.sock");
        std::printf("vfsim ready %s\n", root.c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopping, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vfsim: %s\n", error.what());
        return 1;
    }
    return 0;
}
