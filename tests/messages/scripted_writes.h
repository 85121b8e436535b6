// Firmware whose answers to the records of a write a test scripts: how many messages its transmit
// queue holds, how fast the bus sends them, which message it drops, and its misbehaviour. Every
// other request goes to the firmware model; table entries get handles of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "firmware_model.h"
#include "fw_config.h"
#include "pt_address.h"
#include "pt_codes.h"

class cFirmware;
class cVfSimulator;

struct sWriteScript {
    size_t capacity = 100000;            // messages its transmit queue holds
    std::chrono::milliseconds period{1}; // bus time of one message
    bool transmit = true;                // sends what it queued, with an iMsgTxDone each
    uint16_t discardAt = 0;              // drops this message and the rest of the write
    uint32_t discardCode = iMsgDiscardedNoAck;
    bool refuseNoFlowFilter = false;     // answers the first record with 268 and takes nothing
    bool foreignFirst = false;           // each of its frames goes first with another transaction
    bool silent = false;                 // takes the records and says nothing
    uint16_t queuedMinor = 1;            // the number its 256 answer carries
    uint16_t fullMinorShift = 0;         // added to the number its 257 answer carries
    // Refuses this message of the write's first batch for a full queue, though it is not, and
    // answers once it read the batch's last record and all it took before went out.
    uint16_t lateFullAt = 0;
    std::chrono::milliseconds recordTime{0}; // it looks at one record per this long, sending meanwhile
    std::chrono::milliseconds fullLate{0};   // its other 257 answers reach the host this much later
};

// One message that went on the bus: its transaction and number in the write, and its data.
struct sOnBus {
    uint16_t major;
    uint16_t minor;
    sim_bytes_t data;
};

class cScriptedWrites : public cFirmwareModel {
public:
    cScriptedWrites(cVfSimulator& sim, const sFirmwareConfig& config);
    ~cScriptedWrites() override;

    void set_script(const sWriteScript& script);
    std::vector<sOnBus> bus() const;
    // Ends the model's timed activity.
    void stop() override;

    void host_frame(cFirmwarePort& port, const sHostFrame& frame) override;
    void link_opened(cFirmwarePort& port, eSimLink link) override;
    void link_closed(cFirmwarePort& port, eSimLink link) override;

private:
    using clock = std::chrono::steady_clock;

    struct sWrite {
        uint16_t major = 0;
        uint16_t full = 0; // the first message not taken, while the host has not offered it again
        bool dropped = false;
        bool refused = false;
        bool lateFull = false; // the script's late refusal was made
        bool held = false;     // and not answered yet
    };

    void record(const sHostFrame& frame);
    void refuse_full(cQuarnAddress from, uint16_t major, uint16_t minor, clock::time_point due);
    // Due at the moment the script gives it, so that confirmations go out in the order of the bus
    // however long the records took to be looked at.
    void send(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor, const sim_bytes_t& frame,
              clock::time_point due);

    cVfSimulator& sim;
    std::unique_ptr<cFirmware> inner;
    mutable std::mutex lock;
    sWriteScript script;
    sWrite write;
    std::deque<clock::time_point> pending; // when each queued message leaves the queue
    clock::time_point busFree{};
    clock::time_point readAt{}; // when it looked at the last record
    std::vector<sOnBus> onBus;
    uint32_t nextHandle = 0x100;
};
