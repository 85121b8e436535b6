// What the simulated interface is built of: which boards it has, the versions it reports, and how
// its firmware paces transmissions. The default is the fully equipped interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "vf_simulator.h"

struct sFirmwareConfig {
    static constexpr size_t kCanSlots = 7;

    std::array<bool, kCanSlots> canSlots{{true, true, true, true, true, true, true}};
    bool analogBoard = true;
    // The interface variant whose board report carries 8 here has the fixed resource list.
    uint32_t configurationWord = 0;
    // The LIN adapters plugged in: a board behind each node that exists.
    bool usbLIN = true;
    bool usbLINe = false;

    // Versions as four bytes, most significant first: 2.5.3.1.
    uint32_t firmwareVersion = 0x02050301;
    uint32_t bootloaderVersion = 0x01030000;
    uint32_t linFirmwareVersion = 0x01040200;
    uint32_t linBootloaderVersion = 0x01000000;
    uint32_t vehicleMillivolts = 12600;
    // Texts of cGetString by their id.
    std::map<uint32_t, std::string> strings{{0, "VF4-SIM-000001"}, {1, "trovex simulated interface"}};
    // The non-volatile user area.
    size_t userAreaSize = 4096;

    // Messages a channel's transmit queue holds.
    size_t txQueueCapacity = 256;
    // Transmissions take the time of their frame at the channel's bit rate; off, they go at once.
    bool paced = true;
};

// Which device nodes the simulator creates for this interface.
sSimConfig link_config(const sFirmwareConfig& config, const std::string& root);

// A command-line option of vfsim in the form "--name" or "--name=value":
//   --can-slots=LIST     CAN slots present, for example 0,1,5, or none (default: all seven)
//   --no-analog          no analog board
//   --lin=NODES          usbLIN, usbLINe, both or none (default: usbLIN)
//   --fixed-list         the variant with the fixed resource list (configuration word 8)
//   --firmware-version=A.B.C.D
//   --vbatt=MILLIVOLTS
//   --tx-queue=N         transmit queue capacity of each channel
//   --no-pacing          transmit at once instead of at the bit rate
enum class eOptionResult { notMine, applied, invalid };
eOptionResult apply_firmware_option(sFirmwareConfig& config, const std::string& option);
extern const char* const kFirmwareOptionsHelp;

// "a.b.c.d" as four bytes, most significant first; false unless four numbers of 0 to 255.
bool parse_version(const std::string& text, uint32_t& version);
