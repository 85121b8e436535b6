// Inbound records of the main link and frames of the LIN serial link, as the interface's firmware
// might send them, to an open device with a channel of every kind: the dispatch and the channels
// take each without a crash, an out-of-bounds access or a throw that would end the reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_device.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_device::set_up();
    return 0;
}

// Records: a tag byte whose bit 0 picks the LIN link; the length, one byte for a main-link record
// (which may claim more than its 100 bytes), two for a LIN frame; then the bytes, or what is left
// of the input. Debugging stays off: its dumps would cost far more than the dispatch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const bool usb = data[at++] & 1;
        uint32_t length = 0;
        for (int i = 0; i < (usb ? 2 : 1) && at < size; ++i)
            length |= static_cast<uint32_t>(data[at++]) << (8 * i);
        // A main-link record's bytes end with the driver's buffer, whatever its length says.
        const uint32_t room = usb || length < 100 ? length : 100;
        const size_t held = size - at < room ? size - at : room;
        if (usb)
            fuzz_device::usb_frame(data + at, static_cast<uint32_t>(held));
        else
            fuzz_device::main_record(data + at, held, length);
        at += held;
    }
    fuzz_device::reset();
    return 0;
}
