// The ISO 15765 message checks of each kind of record, by addressing form and size: what passes,
// and the code and text of what does not.
#include "iso_fixture.h"

#include <functional>
#include <sstream>

#include "pt_error.h"

namespace {

// Calls the channel's validation methods directly, so a verdict comes from the check itself and
// not from a send. A row holds a call on the channel with its expected code and text, and
// outcome() turns a thrown error into those two values. The table runs on an 11-bit channel with
// one flow-control filter, which decides whether long writes pass. A second test repeats a trigger
// on a 29-bit channel to reach a later rule, and the last one compares the text dumps.
struct sCheckCase {
    const char* name;
    std::function<void(cMixedCAN&)> check;
    int32_t code; // STATUS_NOERROR: passes
    std::string text;
};

using Checks = IsoTest;

// A call that returns normally leaves text untouched. Only quarnErrorBase is translated; another
// exception type would escape and fail the test.
int32_t outcome(const std::function<void()>& call, std::string& text)
{
    try {
        call();
        return STATUS_NOERROR;
    } catch (const quarnErrorBase& error) {
        text = error.text;
        return static_cast<int32_t>(error.code);
    }
}

} // namespace

TEST_F(Checks, EachRecordKindByAddressingAndSize)
{
    // Zero flags open the channel for 11-bit identifiers only, which the 29-bit rows depend on.
    connect(ISO15765, 0);
    uint32_t FilterID = 0;
    // The flow identifier 0x7E0 is the peer that may receive segmented messages; 0x7DF has no
    // filter and may not.
    ASSERT_EQ(fc_filter(0x7E8, 0x7E0, FilterID), STATUS_NOERROR) << last_error();
    const PASSTHRU_MSG mask = iso_msg(ISO15765, 0xFFFFFFFF, {});
    const PASSTHRU_MSG extMask = iso_msg(ISO15765, 0xFFFFFFFF, {}, 0, 0xFF);
    // DataSize counts the 4 identifier bytes and, if present, the address byte. A single frame
    // carries 7 data bytes, or 6 with an address, so 4 + 7 and 4 + 1 + 6 both give 11 and need no
    // filter. At 4 + 8 = 12 the message must be segmented. The upper limits are 4 + 4095 = 4099
    // and, with an address, 4100.
    const sCheckCase cases[] = {
        {"write of 4 bytes", [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7DF, {})); }, 0, ""},
        {"write of 11 bytes without a filter",
         [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7DF, counting(7))); }, 0, ""},
        {"extended write of 11 bytes without a filter",
         [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7DF, counting(6), 0, 0x10)); }, 0, ""},
        {"write of 12 bytes without a matching filter",
         [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7DF, counting(8))); }, ERR_NO_FLOW_CONTROL,
         "Cannot send segmented message, no matching Flow Control Filter"},
        {"write of 12 bytes to the filter's peer",
         [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7E0, counting(8))); }, 0, ""},
        {"extended write of 4 bytes",
         [](auto& c) {
             // Built without an address byte and flagged afterwards, which gives a 4-byte message
             // that claims to have one.
             PASSTHRU_MSG msg = iso_msg(ISO15765, 0x7DF, {});
             msg.TxFlags = ISO15765_ADDR_TYPE;
             c.quarn_validate_pmsg_for_write(msg);
         },
         ERR_INVALID_MSG, "DataSize must be between 5 and 4100 (was 4)"},
        {"write of 4100 bytes", [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7E0, counting(4096))); },
         ERR_INVALID_MSG, "DataSize must be between 4 and 4099 (was 4100)"},
        {"29-bit write on an 11-bit channel",
         [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(ISO15765, 0x7E0, {1}, CAN_29BIT_ID)); }, ERR_INVALID_MSG,
         "Channel opened for 11-bit-only, cannot send a 29-bit message"},
        {"CAN write in CAN_MIXED_FORMAT_OFF", [](auto& c) { c.quarn_validate_pmsg_for_write(iso_msg(CAN, 0x7E0, {1})); },
         ERR_MSG_PROTOCOL_ID, "ProtocolID must equal 6"},
        {"periodic of 12 bytes",
         [](auto& c) { c.quarn_validate_pmsg_for_periodic(iso_msg(ISO15765, 0x7E0, counting(8))); }, ERR_INVALID_MSG,
         "DataSize must be between 4 and 11 (was 12)"},
        {"trigger on an extended address of a 29-bit identifier",
         [&](auto& c) {
             // Both the identifier width and the extended address are unacceptable here; the
             // expected text shows that the width is checked first.
             const PASSTHRU_MSG m = iso_msg(ISO15765, 0xFFFFFFFF, {}, CAN_29BIT_ID, 0xFF);
             c.quarn_validate_pmsg_for_sleep_trigger(m, iso_msg(ISO15765, 0x18DAF110, {}, CAN_29BIT_ID, 0x33));
         },
         ERR_INVALID_MSG, "Channel opened for 11-bit-only, cannot establish a 29-bit trigger"},
        {"trigger of 5 bytes without ADDR_TYPE",
         [&](auto& c) {
             // The fifth byte is passed as data, not as an address, so the size is 5 while the
             // flag stays unset.
             PASSTHRU_MSG m = iso_msg(ISO15765, 0xFFFFFFFF, {0xFF});
             c.quarn_validate_pmsg_for_sleep_trigger(m, iso_msg(ISO15765, 0x7E8, {0x33}));
         },
         ERR_INVALID_MSG, "With ISO15765_ADDR_TYPE unset, DataSize (5) must be 4"},
        {"trigger", [&](auto& c) { c.quarn_validate_pmsg_for_sleep_trigger(mask, iso_msg(ISO15765, 0x7E8, {})); }, 0,
         ""},
        {"extended trigger",
         [&](auto& c) { c.quarn_validate_pmsg_for_sleep_trigger(extMask, iso_msg(ISO15765, 0x7E8, {}, 0, 0x33)); }, 0,
         ""},
    };
    for (const sCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so a text from an earlier refusal cannot satisfy a later one.
        std::string text;
        EXPECT_EQ(outcome([&] { c.check(*channel); }, text), c.code);
        if (c.code != STATUS_NOERROR) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST_F(Checks, TriggerOnAnExtendedAddressOfA29BitNetwork)
{
    // With 29-bit identifiers allowed, the same mask and pattern get past the width check and
    // reach the hardware's own restriction.
    connect(ISO15765, CAN_29BIT_ID);
    const PASSTHRU_MSG mask = iso_msg(ISO15765, 0xFFFFFFFF, {}, CAN_29BIT_ID, 0xFF);
    const PASSTHRU_MSG pattern = iso_msg(ISO15765, 0x18DAF110, {}, CAN_29BIT_ID, 0x33);
    std::string text;
    EXPECT_EQ(outcome([&] { channel->quarn_validate_pmsg_for_sleep_trigger(mask, pattern); }, text), ERR_INVALID_MSG);
    EXPECT_EQ(text, "Hardware cannot trigger on extended address on a 29-bit network");
}

TEST_F(Checks, FilterBytesAndTheChannelDumpAsText)
{
    const uint8_t normal[] = {0x00, 0x00, 0x07, 0xE8};
    // The fifth byte is the address and is printed after a colon, apart from the identifier.
    const uint8_t extended[] = {0x18, 0xDA, 0xF1, 0x10, 0x33};
    EXPECT_EQ(dbug_filtmsg(normal, 4), "000007e8");
    EXPECT_EQ(dbug_filtmsg(extended, 5), "18daf110:33");

    connect(ISO15765, 0);
    uint32_t FilterID = 0;
    ASSERT_EQ(fc_filter(0x7E8, 0x7E0, FilterID), STATUS_NOERROR) << last_error();
    std::ostringstream dump;
    channel->dbug_dumpstate(dump);
    const std::string text = dump.str();
    // Searching backwards from position 0 can match only at the start, so this asserts that the
    // dump begins with the channel line.
    EXPECT_EQ(text.rfind("  chan[" + std::to_string(channelId) + "]: Protocol=6:ISO15765\n", 0), 0u) << text;
    // The dump shows two numbers for a filter: the FilterID given to the caller and the firmware's
    // handle.
    EXPECT_NE(text.find("    1 flow control filters\n      Pass[" + std::to_string(FilterID) + "] hdev=" +
                        std::to_string(filter_handle(FilterID)) +
                        "\n      Mask   \\__ ff ff ff ff\n      Pttn  00 00 07 e8\n      Flow  00 00 07 e0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    0 block filters\n    0 pass filters\n    Message buf has:\n"), std::string::npos) << text;
}
