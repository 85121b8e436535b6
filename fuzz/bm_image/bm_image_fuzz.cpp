// An image file's header and the blocks a board monitor asks for: bm_reflash checks the header
// before it sends anything and builds every START and DATA message within one frame and within
// the image, whatever the header claims and the board asks.
#include "bm_flash.h"

#include <cstdlib>

// The refusals are printed; they are not what is under test.
extern "C" int printf(const char*, ...) { return 0; }
extern "C" int puts(const char*) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // First the block sizes the board asks for (a count, then 16-bit sizes), then the image.
    if (size < 1 || size < 1 + 2u * data[0])
        return 0;
    const unsigned blocks = data[0];
    const uint8_t* asks = data + 1;
    const uint8_t* image = asks + 2 * blocks;
    const unsigned image_size = static_cast<unsigned>(size - 1 - 2 * blocks);

    if (!bm_image_fits(image, image_size))
        return 0;
    uint8_t message[SLP_MAX_PAYLOAD];
    const uint32_t header_len = bm_image_header_decode(image, image_size)->header_len;
    if (bm_start_message(message, image, image_size) != BM_START_FIXED_LEN + header_len)
        std::abort();
    unsigned position = header_len;
    for (unsigned i = 0; i < blocks; ++i) {
        const uint32_t block = read_u16(asks + 2 * i);
        const unsigned length = bm_data_message(message, image, image_size, position, block);
        if (length == 0)
            break;
        if (length != BM_DATA_FIXED_LEN + block || length > SLP_MAX_PAYLOAD)
            std::abort();
        position += block;
        if (position > image_size)
            std::abort();
    }
    return 0;
}
