// An open device on the simulated interface with a channel of every kind the library offers, set
// up once and then cut off from the interface: its reader threads are joined and the simulator is
// gone, so inputs reach the device's inbound path on the caller's thread alone, as each reader
// would hand them over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_device {

// Sets the device up on first use; aborts when it cannot be opened.
void set_up();

// A driver record of the main link, as upstream_main hands it on: the record's length field may
// say anything; the driver's 100-byte buffer holds the first `available` bytes, then zeros.
void main_record(const uint8_t* bytes, size_t available, uint32_t length);
// A frame of the LIN serial link, as its SLP decoder hands it on (the decoder has a target of
// its own).
void usb_frame(const uint8_t* bytes, uint32_t length);
// A driver record of the analog link, as upstream_analog hands it on (buffer of 4132 bytes).
void analog_record(const uint8_t* bytes, size_t available, uint32_t length);

// Empties what the last input filled (the response queue, the channels' receive queues), so that
// every input starts alike.
void reset();

} // namespace fuzz_device
