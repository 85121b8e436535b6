// The firmware behind the simulated device files. The simulator decodes what the host sends and
// hands every well-formed frame to the model; the model answers through the port.
#pragma once

#include <chrono>
#include <cstddef>

#include "sim_frames.h"

// What the firmware can put on the links towards the host. Sends never block: they are queued and
// go out in order once their delay has passed and the link is not held back.
class cFirmwarePort {
public:
    virtual ~cFirmwarePort() = default;

    // One host-bound wire frame: one driver record on the main or analog link (with the frame's
    // length), one SLP frame on a LIN link.
    virtual void send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay = {}) = 0;
    // A raw datagram on a record link: any record, well-formed or not.
    virtual void send_record(eSimLink link, const sim_bytes_t& record, std::chrono::milliseconds delay = {}) = 0;
    // Raw bytes on a LIN link: garbage, or a frame cut into pieces.
    virtual void send_bytes(eSimLink link, const sim_bytes_t& bytes, std::chrono::milliseconds delay = {}) = 0;
};

class cFirmwareModel {
public:
    virtual ~cFirmwareModel() = default;

    // A frame from the host, already logged; called on the simulator's thread, one at a time.
    virtual void host_frame(cFirmwarePort& port, const sHostFrame& frame) = 0;
    // The host opened or closed a record link, or a LIN link was cut.
    virtual void link_opened(cFirmwarePort& port, eSimLink link)
    {
        (void)port;
        (void)link;
    }
    virtual void link_closed(cFirmwarePort& port, eSimLink link)
    {
        (void)port;
        (void)link;
    }
    // Ends every timed activity; after it returns nothing more is sent. Called before the
    // simulator goes.
    virtual void stop() {}
};
