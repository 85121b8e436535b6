// The device's resource topology: the resources the firmware's board report says the interface
// has, built from the master list of what each board type offers (pt_board_resources.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>

#include "pt_address.h"
#include "pt_board_resources.h"
#include "pt_codes.h"

class cRegisteredDevice;

// The LIN serial link a device starts: "/dev/usbLIN" when it exists, else "/dev/usbLINe".
enum class eLinNode { none, usbLIN, usbLINe };
eLinNode quarn_lin_node_to_start(bool linBoardPresent, bool linEBoardPresent);

struct sQuarnConfiguration {
    bool adcBoardPresent;
    quarn_topology_t topologyList;
};

// Builds the topology from `length` received bytes of a successful board report. Only the LIN
// board on `linNode` enters it: a board whose link is not started cannot be reached. Debug
// lines go to `log` when it is not null. A short report throws quarnErrorBase (7).
sQuarnConfiguration quarn_read_board_report(cRegisteredDevice* device, const uint8_t* report, size_t length,
                                            eLinNode linNode, std::ostream* log);
