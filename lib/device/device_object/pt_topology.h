// The device's resource topology: the resources the firmware's board report says the interface
// has, built from the master list of what each board type offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>

#include "pt_address.h"
#include "pt_codes.h"

class cPassThruDevice;

struct sQuarnResource {
    cQuarnAddress address;
    uint8_t index; // controller index on its board
    quarn_controller_t controller;
    quarn_transceiver_t transceiver;
    quarn_dialect_t dialect;
    quarn_pins_t pins;
};

// Field by field; scans of a topology therefore meet resources in increasing address value.
bool operator<(const sQuarnResource& a, const sQuarnResource& b);

using quarn_topology_t = std::set<sQuarnResource>;

// One resource of a board type.
struct quarn_master_list_t {
    uint8_t board_type;
    uint8_t addr;
    uint8_t index;
    uint32_t controller;
    uint32_t transceiver;
    uint32_t dialect;
    uint32_t pinMajor;
    uint32_t pinMinor;
};

constexpr size_t kMasterListRows = 27;
extern const quarn_master_list_t master_list[kMasterListRows];

// The LIN serial link a device starts: "/dev/usbLIN" when it exists, else "/dev/usbLINe".
enum class eLinNode { none, usbLIN, usbLINe };
eLinNode quarn_lin_node_to_start(bool linBoardPresent, bool linEBoardPresent);

// The cGetBoardInfo reply: a response buffer holds at most kBoardReportMaxSize bytes, and a
// reply shorter than kBoardReportMinSize lacks the words the topology is built from.
constexpr size_t kBoardReportMaxSize = 200;
constexpr size_t kBoardReportMinSize = 92;

struct sQuarnConfiguration {
    bool adcBoardPresent;
    quarn_topology_t topologyList;
};

// Builds the topology from `length` received bytes of a successful board report. Only the LIN
// board on `linNode` enters it: a board whose link is not started cannot be reached. Debug
// lines go to `log` when it is not null. A short report throws quarnErrorBase (7).
sQuarnConfiguration quarn_read_board_report(cPassThruDevice* device, const uint8_t* report, size_t length,
                                            eLinNode linNode, std::ostream* log);
