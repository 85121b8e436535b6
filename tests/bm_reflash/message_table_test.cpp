// Every board-monitor message family against bytes written out by hand from the layouts: encoding a
// row gives its bytes, decoding the bytes gives its fields. The updater and the simulated board
// share the codecs, so a layout mistake in them passes every update test, but not this table.

#include "bm_records.h"
#include "byte_rows.h"
#include "slp_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The local forms below join the shared ones.
using ::hex;

std::string hex(const bm_bytes_t& bytes) { return hex(bytes.data, bytes.size); }

std::string show_header(const bm_msg_header_t& h)
{
    return "sequence " + hex(h.sequence) + " command " + std::to_string(h.command);
}

std::string show_step(const uint8_t* m, size_t n)
{
    return show(bm_reflash_step_decode(m, n), [](uint32_t step) { return "step " + std::to_string(step); });
}

// An image header with its fields, the bytes between version and CRC named "tag".
const uint8_t kTag[] = {'t', 'a', 'g'};
bm_image_header_t image_header(uint32_t header_len, uint16_t type, uint32_t version, uint32_t crc)
{
    bm_image_header_t h{};
    h.header_len = header_len;
    h.image_type = type;
    h.processor = BM_PROCESSOR;
    h.version = version;
    std::memcpy(h.unused, kTag, sizeof kTag);
    h.crc = crc;
    return h;
}

std::vector<sByteRow> rows()
{
    std::vector<sByteRow> table;

    // ---- The frame on the serial line: reset to bootloader, as it goes out.
    table.push_back({"frame", {0x04, 0x00, 0xE2, 0x51, 0x00, 0x00, 0x02, 0x00, 0xC6},
                     [](uint8_t* out) {
                         const uint8_t payload[] = {0x00, 0x00, 0x02, 0x00};
                         return slp_encode(out, payload, sizeof payload);
                     },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_slp_header(f, n), [](const slp_header_t& h) {
                             return "length " + std::to_string(h.length) + " check " + hex(h.check) +
                                    (slp_header_matches(h.length, h.check) ? " sound" : " unsound");
                         });
                     },
                     "length 4 check 0x51e2 sound", ""});
    table.push_back({"frame header, longest payload", {0x00, 0x02, 0xE6, 0x53},
                     [](uint8_t* out) { return encode_slp_header(out, SLP_MAX_PAYLOAD); },
                     [](const uint8_t* f, size_t n) {
                         return show(decode_slp_header(f, n), [](const slp_header_t& h) {
                             return "length " + std::to_string(h.length) + " check " + hex(h.check);
                         });
                     },
                     "length 512 check 0x53e6", ""});

    // ---- Requests that are their header alone.
    table.push_back({"status request", {0x01, 0x00, 0x00, 0x00},
                     [](uint8_t* out) { return bm_header_encode(out, {1, CMD_STATUS}); },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "4 bytes",
                     "sequence 0x1 command 0"});
    table.push_back({"reset to bootloader", {0x00, 0x00, 0x02, 0x00},
                     [](uint8_t* out) { return bm_header_encode(out, {0, CMD_RESET_TO_BOOTLOADER}); },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "4 bytes",
                     "sequence 0x0 command 2"});
    table.push_back({"restart", {0x00, 0x00, 0x03, 0x00},
                     [](uint8_t* out) { return bm_header_encode(out, {0, CMD_RESTART}); },
                     [](const uint8_t*, size_t n) { return std::to_string(n) + " bytes"; }, "4 bytes",
                     "sequence 0x0 command 3"});

    // ---- Status reply: the board in its application, bootloader 1.0.1.0, firmware 2.0.9.1 invalid.
    table.push_back({"status reply",
                     cat({{0x0A, 0x0D, 0x00, 0x00},
                          {0x00, 0x00, 0x00, 0x00},
                          {0x11, 0x13, 0x00, 0x00},
                          {0x01, 0x00, 0x00, 0x00},
                          {0x01, 0x00, 0x00, 0x00},
                          {0x00, 0x01, 0x00, 0x01},
                          {0x1D, 0x0B, 0x00, 0x00},
                          {0x00, 0x00, 0x00, 0x00},
                          {0x01, 0x09, 0x00, 0x02},
                          {0x1D, 0x0F, 0x00, 0x00}}),
                     [](uint8_t* out) {
                         return bm_status_encode(out, {0x0D0A, CMD_STATUS, 0, 0x1311, BM_MODE_APPLICATION, 1,
                                                       0x01000100, 0x0B1D, 0, 0x02000901, 0x0F1D});
                     },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_status_decode(m, n), [](const bm_status_t& s) {
                             return show_header({s.sequence, s.command}) + " result " + hex(s.result) + " unused " +
                                    hex(s.unused) + " mode " + std::to_string(s.mode) + " bl " +
                                    std::to_string(s.bl_valid) + " " + hex(s.bl_version) + " " + hex(s.bl_crc) +
                                    " fw " + std::to_string(s.fw_valid) + " " + hex(s.fw_version) + " " +
                                    hex(s.fw_crc);
                         });
                     },
                     "sequence 0xd0a command 0 result 0x0 unused 0x1311 mode 1 bl 1 0x1000100 0xb1d "
                     "fw 0 0x2000901 0xf1d",
                     "sequence 0xd0a command 0"});
    table.push_back({"status reply with an error, its head",
                     {0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00},
                     [](uint8_t* out) { return bm_result_reply_encode(out, {{7, CMD_STATUS}, 9}); },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_result_reply_decode(m, n),
                                     [](const bm_result_reply_t& r) { return "result " + hex(r.result); }) +
                                ", as status " +
                                show(bm_status_decode(m, n), [](const bm_status_t&) { return std::string("some"); });
                     },
                     "result 0x9, as status none", "sequence 0x7 command 0"});

    // ---- Unprotect and its reply.
    table.push_back({"unprotect",
                     {0x03, 0x00, 0x06, 0x00, 0x1E, 0xAB, 0x57, 0x7E, 0xDE, 0xC0, 0xA5, 0xF1},
                     [](uint8_t* out) { return bm_unprotect_encode(out, {3, BM_GUARD_WORD_1, BM_GUARD_WORD_2}); },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_unprotect_decode(m, n), [](const bm_unprotect_t& u) {
                             return "sequence " + hex(u.sequence) + " guards " + hex(u.guard_1) + " " +
                                    hex(u.guard_2);
                         });
                     },
                     "sequence 0x3 guards 0x7e57ab1e 0xf1a5c0de", "sequence 0x3 command 6"});
    table.push_back({"unprotect reply, refused",
                     {0x03, 0x00, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00},
                     [](uint8_t* out) { return bm_result_reply_encode(out, {{3, CMD_UNPROTECT}, 5}); },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_result_reply_decode(m, n), [](const bm_result_reply_t& r) {
                             return show_header(r.header) + " result " + hex(r.result);
                         });
                     },
                     "sequence 0x3 command 6 result 0x5", "sequence 0x3 command 6"});

    // ---- Reflash: START with a header of 3 bytes for an image of 16384, DATA with 3 bytes, the replies.
    table.push_back({"reflash start",
                     cat({{0x04, 0x00, 0x04, 0x00},
                          {0x01, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x00, 0x00},
                          {0x00, 0x40, 0x00, 0x00},
                          {0x80, 0x00, 0x00}}),
                     [](uint8_t* out) {
                         const uint8_t header[] = {0x80, 0x00, 0x00};
                         return bm_start_encode(out, SLP_MAX_PAYLOAD, {4, 16384, {header, sizeof header}});
                     },
                     [](const uint8_t* m, size_t n) {
                         return show_step(m, n) + " " + show(bm_start_decode(m, n), [](const bm_start_t& s) {
                                    return "sequence " + hex(s.sequence) + " total " + std::to_string(s.total) +
                                           " header " + hex(s.header);
                                });
                     },
                     "step 1 sequence 0x4 total 16384 header [80 00 00]", "sequence 0x4 command 4"});
    table.push_back({"reflash data",
                     cat({{0x0D, 0x00, 0x04, 0x00},
                          {0x02, 0x00, 0x00, 0x00},
                          {0x00, 0x00, 0x00, 0x00},
                          {0x03, 0x00, 0x00, 0x00},
                          {0xDE, 0xC0, 0xA5, 0xF1},
                          {0x0A, 0x11, 0x13}}),
                     [](uint8_t* out) {
                         const uint8_t block[] = {0x0A, 0x11, 0x13};
                         return bm_data_encode(out, SLP_MAX_PAYLOAD, {13, 3, BM_GUARD_WORD_2, {block, sizeof block}});
                     },
                     [](const uint8_t* m, size_t n) {
                         return show_step(m, n) + " " + show(bm_data_decode(m, n), [](const bm_data_t& d) {
                                    return "sequence " + hex(d.sequence) + " length " + std::to_string(d.length) +
                                           " guard " + hex(d.guard) + " block " + hex(d.block);
                                });
                     },
                     "step 2 sequence 0xd length 3 guard 0xf1a5c0de block [0a 11 13]", "sequence 0xd command 4"});
    table.push_back({"reflash reply, next block of 256",
                     {0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
                     [](uint8_t* out) { return bm_reflash_reply_encode(out, {{4, CMD_REFLASH}, 0, 256}); },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_reflash_reply_decode(m, n), [](const bm_reflash_reply_t& r) {
                             return show_header(r.header) + " result " + hex(r.result) + " next " +
                                    std::to_string(r.next);
                         });
                     },
                     "sequence 0x4 command 4 result 0x0 next 256", "sequence 0x4 command 4"});
    table.push_back({"reflash reply, refused",
                     {0x0E, 0x00, 0x04, 0x00, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                     [](uint8_t* out) { return bm_reflash_reply_encode(out, {{14, CMD_REFLASH}, 0x42, 0}); },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_reflash_reply_decode(m, n), [](const bm_reflash_reply_t& r) {
                             return "result " + hex(r.result) + " next " + std::to_string(r.next);
                         });
                     },
                     "result 0x42 next 0", "sequence 0xe command 4"});

    // ---- The image header: firmware 2.1.0.4 with a header of 128 bytes.
    Bytes unused(BM_IMAGE_UNUSED_LEN, 0);
    std::memcpy(unused.data(), kTag, sizeof kTag);
    table.push_back({"image header",
                     cat({{0x80, 0x00, 0x00, 0x00}, {0x02, 0x00}, {0x10, 0x00}, {0x04, 0x00, 0x01, 0x02}, unused,
                          {0xE4, 0x89, 0x00, 0x00}}),
                     [](uint8_t* out) {
                         return bm_image_header_encode(out, image_header(128, BM_IMAGE_FIRMWARE, 0x02010004, 0x89E4));
                     },
                     [](const uint8_t* m, size_t n) {
                         return show(bm_image_header_decode(m, n), [](const bm_image_header_t& h) {
                             return "length " + std::to_string(h.header_len) + " type " +
                                    std::to_string(h.image_type) + " processor " + std::to_string(h.processor) +
                                    " version " + hex(h.version) + " crc " + hex(h.crc) + " unused " +
                                    hex(h.unused, sizeof kTag + 1);
                         });
                     },
                     "length 128 type 2 processor 16 version 0x2010004 crc 0x89e4 unused [74 61 67 00]", ""});
    return table;
}

// The message header as text, for the rows.
std::string shown_header(const uint8_t* m, size_t n) { return show(bm_header_decode(m, n), show_header); }

TEST(message_table, EncodingGivesTheBytesAndDecodingTheFields)
{
    expect_rows_encode_and_decode(rows(), SLP_MAX_FRAME + 1, shown_header);
}

TEST(message_table, DecodersReadNothingPastTheLengthTheyAreGiven)
{
    expect_rows_read_within_length(rows(), BM_MSG_HEADER_LEN, shown_header);
}

// A message shorter than the fields its decoder reads decodes to nothing; one of that length does.
TEST(message_table, MessagesTooShortForTheirFieldsDecodeToNothing)
{
#define DECODER(decoder, minimum)                                                                                     \
    {                                                                                                                 \
#decoder, minimum, [](const uint8_t* m, size_t n) { return decoder(m, n).has_value(); }                       \
    }
    const struct {
        const char* what;
        size_t minimum;
        bool (*decodes)(const uint8_t*, size_t);
    } cases[] = {
        DECODER(decode_slp_header, 4),
        DECODER(bm_header_decode, 4),
        DECODER(bm_result_reply_decode, 8),
        DECODER(bm_status_decode, 40),
        DECODER(bm_unprotect_decode, 12),
        DECODER(bm_reflash_step_decode, 8),
        DECODER(bm_start_decode, 16),
        DECODER(bm_data_decode, 20),
        DECODER(bm_reflash_reply_decode, 12),
        DECODER(bm_image_header_decode, 80),
    };
#undef DECODER
    for (const auto& c : cases)
        for (size_t n = 0; n <= c.minimum; ++n) {
            std::unique_ptr<uint8_t[]> zero(new uint8_t[n == 0 ? 1 : n]());
            EXPECT_EQ(c.decodes(zero.get(), n), n == c.minimum) << c.what << " of " << n << " bytes";
        }
}

// START and DATA carry what they are given, up to the room there is: one frame's payload holds a
// header of 496 bytes and a block of 492.
TEST(message_table, ReflashMessagesThatDoNotFitAreNotEncoded)
{
    const Bytes image(BM_START_HEADER_MAX + 1, 0x5A);
    uint8_t out[SLP_MAX_PAYLOAD];
    EXPECT_EQ(bm_start_encode(out, sizeof out, {1, 8192, {image.data(), 496}}), SLP_MAX_PAYLOAD);
    EXPECT_EQ(bm_start_encode(out, sizeof out, {1, 8192, {image.data(), 497}}), 0u);
    EXPECT_EQ(bm_data_encode(out, sizeof out, {1, 492, BM_GUARD_WORD_2, {image.data(), 492}}), SLP_MAX_PAYLOAD);
    EXPECT_EQ(bm_data_encode(out, sizeof out, {1, 493, BM_GUARD_WORD_2, {image.data(), 493}}), 0u);
    EXPECT_EQ(bm_start_encode(out, BM_START_FIXED_LEN - 1, {1, 8192, {image.data(), 0}}), 0u);
    EXPECT_EQ(bm_data_encode(out, BM_DATA_FIXED_LEN - 1, {1, 0, BM_GUARD_WORD_2, {image.data(), 0}}), 0u);
    // A DATA message whose length word disagrees with what it carries decodes as it stands.
    const Bytes lying = cat({{0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                             {0x09, 0x00, 0x00, 0x00, 0xDE, 0xC0, 0xA5, 0xF1},
                             {0x01}});
    std::optional<bm_data_t> data = bm_data_decode(lying.data(), lying.size());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->length, 9u);
    EXPECT_EQ(data->block.size, 1u);
}

}  // namespace
