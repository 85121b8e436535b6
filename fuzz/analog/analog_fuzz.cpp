// Records of the analog link, as the analog board might send them, to an open device with its
// analog channel: each is taken without a crash, an out-of-bounds access or a throw that would end
// the reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_device.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_device::set_up();
    return 0;
}

// Records: a 16-bit length (which may claim more than the driver's 4132 bytes), then the bytes, or
// what is left of the input. Debugging stays off: its dumps would cost far more than the dispatch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + 2 <= size) {
        const uint32_t length = data[at] | data[at + 1] << 8;
        at += 2;
        const uint32_t room = length < 4132 ? length : 4132;
        const size_t held = size - at < room ? size - at : room;
        fuzz_device::analog_record(data + at, held, length);
        at += held;
    }
    fuzz_device::reset();
    return 0;
}
