/*
 * Pins the exact text, spaces included, of the debug dump functions and of the helpers that turn
 * raw values into words. The DebugDump tests write to the fixture's string stream while
 * quarnDLL.debugEnabled is on, and empty that stream between dumps so that a comparison sees one
 * dump at a time. A test outside the fixture checks that the same functions write nothing while
 * the flag is off. The DebugText tests leave the flag off and run tables of inputs and expected
 * strings, many of them chosen on both sides of a range limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "print_text.h"
#include "pt_dbug.h"
#include "pt_dll.h"

namespace {

class DebugDump : public ::testing::Test {
protected:
    // The flag is global, so each test turns it on for itself and TearDown turns it off again.
    // DebugDumpOff asserts that it is off and would stop at once if a test left it set.
    void SetUp() override { quarnDLL.debugEnabled = true; }
    void TearDown() override { quarnDLL.debugEnabled = false; }

    std::ostringstream os;
};

// Messages live on the heap so that a read past Data is caught by the address sanitizer.
std::unique_ptr<PASSTHRU_MSG> message(uint32_t protocol, uint32_t dataSize, uint32_t extraDataIndex)
{
    // The empty braces zero the whole message, so Timestamp, RxStatus and TxFlags stay 0 unless a
    // test sets them.
    std::unique_ptr<PASSTHRU_MSG> msg(new PASSTHRU_MSG{});
    msg->ProtocolID = protocol;
    // May exceed the array: the value is just stored, and the fill loop below is bounded by
    // PASSTHRU_MSG_DATA_SIZE instead.
    msg->DataSize = dataSize;
    msg->ExtraDataIndex = extraDataIndex;
    // A byte is its index plus one, cut to eight bits, so a dumped row tells which offset it came
    // from. Index 0 holds 01, index 255 wraps to 00, and index 4112 holds 11 in hex, since 4113 is
    // 16 * 256 + 17.
    for (unsigned i = 0; i < PASSTHRU_MSG_DATA_SIZE; ++i)
        msg->Data[i] = static_cast<unsigned char>(i + 1);
    return msg;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // std::getline drops the newline and yields no extra empty line after a final one, so the size
    // of the result equals the number of lines written.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// kStart opens the first row of bytes and kIndent the rows after it. Both are seven characters
// wide, which keeps the columns aligned.
const std::string kStart = "   \\__ ";
const std::string kIndent = "       ";

} // namespace

TEST_F(DebugDump, HexBytesLinesAndExtraDataMarks)
{
    const unsigned char bytes[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                     0x09, 0x0a, 0x0b, 0x0c, 0xab, 0x0e, 0xff, 0x10};
    // Even with no bytes, the prefix and the newline are written. The message and array dumps
    // tested below show no such row for empty data.
    dbug_hexbytes(os, bytes, 0, 0);
    EXPECT_EQ(os.str(), kStart + "\n");

    os.str("");
    // The last argument is the index of the first extra byte. A byte fills four characters, with
    // spaces around ordinary data and brackets around extra data: for 5 bytes and index 4, bytes 0
    // to 3 are plain and byte 4 becomes [04].
    dbug_hexbytes(os, bytes, 5, 4);
    EXPECT_EQ(os.str(), kStart + " 00  01  02  03 [04]\n");

    os.str("");
    // An index equal to the length marks nothing, and exactly 16 bytes fill one row without
    // starting an empty second one.
    dbug_hexbytes(os, bytes, 16, 16);
    EXPECT_EQ(os.str(), kStart + " 00  01  02  03  04  05  06  07  08  09  0a  0b  0c  ab  0e  ff \n");

    os.str("");
    // Marking continues across the row break: index 15 closes the first row in brackets and index
    // 16 stands alone, also in brackets, on the second.
    dbug_hexbytes(os, bytes, 17, 15);
    EXPECT_EQ(os.str(), kStart + " 00  01  02  03  04  05  06  07  08  09  0a  0b  0c  ab  0e [ff]\n" + kIndent +
                            "[10]\n");
}

TEST_F(DebugDump, ReceivedMessage)
{
    auto msg = message(CAN, 5, 4);
    // Counted in microseconds, so 1234567 prints as 1.234567s.
    msg->Timestamp = 1234567;
    msg->RxStatus = TX_MSG_TYPE | CAN_29BIT_ID;
    dbug_printmsg(os, *msg, "Msg", 3, false);
    EXPECT_EQ(os.str(), "   Msg[3] 1.234567s. 5:CAN. Actual data 4 of 5 bytes. RxS=00000101\n"
                        "   RxStatus: {0:TX_MSG_TYPE, 8:CAN_29BIT_ID}\n" +
                            kStart + " 01  02  03  04 [05]\n");
}

TEST_F(DebugDump, TransmitMessageMarksNoExtraData)
{
    // Index 1 lies within the 3 bytes and would put bytes 1 and 2 in brackets in the receive form.
    // The transmit form prints all three plain.
    auto msg = message(ISO15765, 3, 1);
    msg->TxFlags = ISO15765_FRAME_PAD;
    msg->RxStatus = 0xFFFFFFFF; // not shown in the transmit form
    dbug_printmsg(os, *msg, "Msg", 0, true);
    EXPECT_EQ(os.str(), "   Msg[0] 6:ISO15765. 3 bytes. TxF=00000040\n"
                        "   TxFlags: {6:ISO15765_FRAME_PAD}\n" +
                            kStart + " 01  02  03 \n");

    os.str("");
    // With no flags and no data, both the flag line and the byte row disappear and the header
    // stands alone.
    msg->TxFlags = 0;
    msg->DataSize = 0;
    dbug_printmsg(os, *msg, "Msg", 1, true);
    EXPECT_EQ(os.str(), "   Msg[1] 6:ISO15765. 0 bytes. TxF=00000000\n");
}

TEST_F(DebugDump, OversizedMessagesAreCutAtTheDataArray)
{
    auto msg = message(CAN, 5000, 0);
    dbug_printmsg(os, *msg, "Msg", 0, true);
    std::vector<std::string> lines = lines_of(os.str());
    // The header and one warning precede the rows. 4128 / 16 is 258 rows, so 260 lines in all. The
    // header still reports the 5000 it was given; the limit applies to the rows.
    ASSERT_EQ(lines.size(), 2u + 4128 / 16);
    EXPECT_EQ(lines[0], "   Msg[0] 5:CAN. 5000 bytes. TxF=00000000");
    EXPECT_EQ(lines[1], "   !! DataSize was bigger than 4128 display is truncated");
    // The last row starts at offset 4112, where message() stored 11 hex, and ends at offset 4127
    // with 20. This proves that the cut falls exactly at the end of the array.
    EXPECT_EQ(lines.back(), kIndent + " 11  12  13  14  15  16  17  18  19  1a  1b  1c  1d  1e  1f  20 ");

    os.str("");
    msg->ExtraDataIndex = 0xFFFFFFFF;
    dbug_printmsg(os, *msg, "Msg", 0, false);
    lines = lines_of(os.str());
    // The oversized index adds a warning of its own after the one for DataSize, so there are 3 +
    // 258 = 261 lines.
    ASSERT_EQ(lines.size(), 3u + 4128 / 16);
    EXPECT_EQ(lines[0], "   Msg[0] 0s. 5:CAN. Actual data 4294967295 of 5000 bytes. RxS=00000000");
    EXPECT_EQ(lines[1], "   !! DataSize was bigger than 4128 display is truncated");
    EXPECT_EQ(lines[2], "   !! ExtraDataIndex was bigger than 4128 display is truncated");

    // An index past DataSize marks nothing.
    os.str("");
    // Two bytes need no cut, yet the index is one above 4128, so its warning appears without the
    // DataSize one.
    msg->DataSize = 2;
    msg->ExtraDataIndex = 4129;
    dbug_printmsg(os, *msg, "Msg", 0, false);
    EXPECT_EQ(lines_of(os.str()).at(1), "   !! ExtraDataIndex was bigger than 4128 display is truncated");
    EXPECT_EQ(lines_of(os.str()).at(2), kStart + " 01  02 ");
}

TEST_F(DebugDump, MessageDumpLeavesTheStreamFormatAlone)
{
    auto msg = message(CAN, 1, 1);
    msg->RxStatus = 0xABC;
    os << std::dec;
    dbug_printmsg(os, *msg, "Msg", 0, false);
    // Clearing the text keeps the stream's format state, so whatever the dump left behind shows in
    // the next output: 255 would come out as ff if hex remained, and 0.5 as 0.500000 if six fixed
    // decimals did.
    os.str("");
    os << 255 << ' ' << 0.5;
    EXPECT_EQ(os.str(), "255 0.5");
}

TEST_F(DebugDump, MessageArrays)
{
    // A null array is reported once, under the given name, and the count of 3 plays no part.
    dbug_printmsgs(os, nullptr, "pMsg", 3, true);
    EXPECT_EQ(os.str(), "   pMsg is NULL\n");

    os.str("");
    PASSTHRU_MSG msgs[2] = {};
    msgs[0].ProtocolID = J1850VPW;
    // One above the last named CAN channel, 0x9006, so the header falls back to the text for its
    // range.
    msgs[1].ProtocolID = 0x9007;
    dbug_printmsgs(os, msgs, "Msg", 2, true);
    EXPECT_EQ(os.str(), "   Msg[0] 1:J1850VPW. 0 bytes. TxF=00000000\n"
                        "   Msg[1] 36871:?J2534-2?. 0 bytes. TxF=00000000\n");
}

TEST_F(DebugDump, ByteArrays)
{
    dbug_sbytearray(os, "pInput", nullptr);
    EXPECT_EQ(os.str(), "   pInput is NULL\n");

    os.str("");
    // A nonzero count with a null pointer gives the header and then a NULL line instead of bytes.
    // The null name passed along with it is replaced by UNKNOWN in both lines.
    SBYTE_ARRAY noBytes{4, nullptr};
    dbug_sbytearray(os, nullptr, &noBytes);
    std::vector<std::string> lines = lines_of(os.str());
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests whether the line starts with the prefix. The address after it
    // differs from run to run, so it is left out of the comparison.
    EXPECT_EQ(lines[0].rfind("   UNKNOWN: 4 bytes at ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "   UNKNOWN->BytePtr is NULL");

    os.str("");
    unsigned char three[3] = {0xde, 0xad, 0x01};
    SBYTE_ARRAY empty{0, three};
    dbug_sbytearray(os, "pInput", &empty);
    EXPECT_EQ(lines_of(os.str()).size(), 1u);

    os.str("");
    SBYTE_ARRAY some{3, three};
    os << std::hex;
    dbug_sbytearray(os, "pInput", &some);
    lines = lines_of(os.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("   pInput: 3 bytes at 0x", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], kStart + " de  ad  01 ");
}

TEST_F(DebugDump, HugeByteArrayIsCutAtTenThousand)
{
    // The block is exactly as long as the display limit, so reading even one byte beyond 10000
    // would leave the allocation, although the array claims 0xFFFFFFFF bytes.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[10000]());
    SBYTE_ARRAY big{0xFFFFFFFF, bytes.get()};
    dbug_sbytearray(os, "pInput", &big);
    std::vector<std::string> lines = lines_of(os.str());
    // Header, warning and 10000 / 16 = 625 rows make 627 lines.
    ASSERT_EQ(lines.size(), 2u + 10000 / 16);
    EXPECT_EQ(lines[1], "   !! NumOfBytes was bigger than 10000 display is truncated");
}

TEST_F(DebugDump, RawBuffers)
{
    dbug_buffer(os, "pOutput", nullptr, 10);
    EXPECT_EQ(os.str(), "   pOutput is NULL\n");

    unsigned char bytes[17] = {};
    // Runs from f0 to ff over the first 16 bytes; the cast then turns 0x100 into 00 for the
    // seventeenth, which lands on a second row.
    for (unsigned i = 0; i < 17; ++i)
        bytes[i] = static_cast<unsigned char>(0xf0 + i);
    os.str("");
    dbug_buffer(os, nullptr, bytes, 0);
    std::vector<std::string> lines = lines_of(os.str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("   UNKNOWN: 0 bytes at 0x", 0), 0u) << lines[0];

    os.str("");
    dbug_buffer(os, "frame", bytes, 17);
    lines = lines_of(os.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("   frame: 17 bytes at 0x", 0), 0u) << lines[0];
    // Rows from dbug_buffer end right after the last digit, whereas those from dbug_hexbytes end
    // with a space. The expected strings are therefore not interchangeable.
    EXPECT_EQ(lines[1], kStart + " f0  f1  f2  f3  f4  f5  f6  f7  f8  f9  fa  fb  fc  fd  fe  ff");
    EXPECT_EQ(lines[2], kIndent + " 00");
}

TEST(DebugDumpOff, DumpsWriteNothing)
{
    // Guards the premise of the test: with the flag on, the dumps below would write text and the
    // final comparison would mislead.
    ASSERT_FALSE(quarnDLL.debugEnabled);
    std::ostringstream os;
    PASSTHRU_MSG msg{};
    msg.DataSize = 4;
    unsigned char bytes[4] = {1, 2, 3, 4};
    SBYTE_ARRAY array{4, bytes};
    dbug_hexbytes(os, bytes, 4, 4);
    dbug_printmsg(os, msg, "Msg", 0, true);
    dbug_printmsgs(os, &msg, "Msg", 1, false);
    dbug_printmsgs(os, nullptr, "Msg", 1, false);
    dbug_sbytearray(os, "pInput", &array);
    dbug_sbytearray(os, "pInput", nullptr);
    dbug_buffer(os, "buf", bytes, 4);
    EXPECT_EQ(os.str(), "");
}

TEST(DebugText, ValueHelpers)
{
    struct sCase {
        // Holds its own copy of the result, so the text remains valid while the loop reads the
        // table.
        std::string text;
        const char* expected;
    };
    // Versions print high byte first, so 0xFF00A00B is 255.0.160.11. Voltages are in millivolts,
    // valid from 5000 to 20000 inclusive, apart from the two special values at the top of the
    // 32-bit range. In dbug_stmin, 0xF1 to 0xF9 are tenths of a millisecond, so 0xF3 is 0.3 ms. A
    // pin pair holds the first pin in the high byte and the second in the low one: 0x0E06 is 14
    // and 6, and a zero low byte leaves one pin. The device parameters 53 to 62 repeat the
    // protocols of 2 to 11.
    const sCase cases[] = {
        {dbug_version(0x01020304), "1.2.3.4"},
        {dbug_version(0xFF00A00B), "255.0.160.11"},
        {dbug_voltage(12500), "12.5 V"},
        {dbug_voltage(5000), "5 V"},
        {dbug_voltage(20000), "20 V"},
        {dbug_voltage(4999), "4999:?voltage?"},
        {dbug_voltage(20001), "20001:?voltage?"},
        {dbug_voltage(0), "0:?voltage?"},
        {dbug_voltage(0xFFFFFFFE), "SHORT_TO_GROUND"},
        {dbug_voltage(0xFFFFFFFF), "VOLTAGE_OFF"},
        {dbug_voltagepin(0), "auxilary output"},
        {dbug_voltagepin(1), "j1962 pin 1"},
        {dbug_voltagepin(16), "j1962 pin 16"},
        {dbug_voltagepin(17), "17:?pin?"},
        {dbug_stmin(0), "0 ms"},
        {dbug_stmin(127), "127 ms"},
        {dbug_stmin(128), "Reserved value"},
        {dbug_stmin(0xF0), "Reserved value"},
        {dbug_stmin(0xF1), "0.1 ms"},
        {dbug_stmin(0xF3), "0.3 ms"},
        {dbug_stmin(0xF9), "0.9 ms"},
        {dbug_stmin(0xFA), "Reserved value"},
        {dbug_stmin(0xFF), "Reserved value"},
        {dbug_stmin(0x100), "?stmin?"},
        {dbug_pin_pair(0), "pins not assigned"},
        {dbug_pin_pair(0x0E06), "pin 14 / pin 6"},
        {dbug_pin_pair(0x0E00), "pin 14"},
        {dbug_pin_pair(0x0006), "pin 0 / pin 6"},
        {device_info_protocol_name(1), "UNKNOWN"},
        {device_info_protocol_name(2), "J1850PWM"},
        {device_info_protocol_name(6), "CAN"},
        {device_info_protocol_name(11), "SCI_B_TRANS"},
        {device_info_protocol_name(12), "UNKNOWN"},
        {device_info_protocol_name(52), "UNKNOWN"},
        {device_info_protocol_name(53), "J1850PWM"},
        {device_info_protocol_name(58), "ISO15765"},
        {device_info_protocol_name(62), "SCI_B_TRANS"},
        {device_info_protocol_name(63), "UNKNOWN"},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(DebugText, ConfigValues)
{
    struct sCase {
        uint32_t parameter;
        uint32_t value;
        const char* text;
    };
    // The parameter decides how the value is read. P1_MAX and P4_MIN count half milliseconds, so 5
    // gives 2.5 ms, while W1_MAX counts whole ones. Any nonzero LOOPBACK is ON, as the 7 shows.
    // NODE_ADDRESS prints two hex digits, TP2_0_IDENTIFIER eight. For BS_TX and STMIN_TX, 0xFFFF
    // is a special value; otherwise STMIN_TX follows the same rules as ISO15765_STMIN. Parameters
    // without a formatter, named or not, give "no description".
    const sCase cases[] = {
        {DATA_RATE, 500000, "500000 baud"},
        {LOOPBACK, 0, "Loopback OFF"},
        {LOOPBACK, 7, "Loopback ON"},
        {NODE_ADDRESS, 0x5, "05"},
        {NODE_ADDRESS, 0xF1, "f1"},
        {NETWORK_LINE, 0, "0:BUS_NORMAL"},
        {NETWORK_LINE, 2, "2:BUS_MINUS"},
        {NETWORK_LINE, 3, "3:?nodeaddr?"},
        {P1_MAX, 5, "2.5 ms"},
        {P4_MIN, 40, "20 ms"},
        {W1_MAX, 300, "300 ms"},
        {N_CS_MIN, 0, "0 ms"},
        {UEB_T9_MIN, 12, "12 ms"},
        {J1939_BRDCST_MIN_DELAY, 50, "50 ms"},
        {TP2_0_T3, 9, "9 ms"},
        {PARITY, 1, "1:ODD_PARITY"},
        {PARITY, 3, "3:?parity?"},
        {BIT_SAMPLE_POINT, 80, "80%"},
        {SYNC_JUMP_WIDTH, 15, "15%"},
        {ISO15765_BS, 8, "8"},
        {INPUT_RANGE_HIGH, 5000, "5000"},
        {TP2_0_MNT, 3, "3"},
        {ZR_PULLUP_VALUE, 2, "2"},
        {ISO15765_STMIN, 0xF3, "0.3 ms"},
        {DATA_BITS, 0, "0:8 data bits"},
        {DATA_BITS, 1, "1:7 data bits"},
        {DATA_BITS, 2, "2:?data bits?"},
        {FIVE_BAUD_MOD, 0, "0:Initialization as defined in ISO9141-2 and ISO14230-4"},
        {FIVE_BAUD_MOD, 1, "1:ISO9141 initialization followed by interface sending inverted Key Byte 2"},
        {FIVE_BAUD_MOD, 2, "2:ISO9141 initialization followed by ECU sending inverted address"},
        {FIVE_BAUD_MOD, 3, "3:Initialization as defined in ISO 9141"},
        {FIVE_BAUD_MOD, 4, "4:?fivebaudmod?"},
        {BS_TX, 0xFFFF, "use the value reported by the vehicle"},
        {BS_TX, 4, "4"},
        {STMIN_TX, 0xFFFF, "use the value reported by the vehicle"},
        {STMIN_TX, 0xF3, "0.3 ms"},
        {STMIN_TX, 0xF0, "Reserved value"},
        {STMIN_TX, 0xFA, "Reserved value"},
        {STMIN_TX, 0x100, "?stmin?"},
        {CAN_MIXED_FORMAT, 2, "2:CAN_MIXED_FORMAT_ALL_FRAMES"},
        {CAN_MIXED_FORMAT, 3, "3:?mixedformat?"},
        {J1962_PINS, 0, "pins not assigned"},
        {J1962_PINS, 0x060E, "pin 6 / pin 14"},
        {J1962_PINS, 0x0C00, "pin 12"},
        {J1939_PINS, 0x0E06, "pin 14 / pin 6"},
        {J1708_PINS, 0, "pins not assigned"},
        {SW_CAN_SPEEDCHANGE_ENABLE, 0, "0:DISBLE_SPDCHANGE"},
        {SW_CAN_SPEEDCHANGE_ENABLE, 2, "2:?speedchange?"},
        {SW_CAN_RES_SWITCH, 2, "2:AUTO_RESISTOR"},
        {SW_CAN_RES_SWITCH, 3, "3:?resistor?"},
        {TP2_0_IDENTIFIER, 0x1AB, "000001ab"},
        {NON_VOLATILE_STORE_10, 0xDEADBEEF, "deadbeef"},
        {ZR_PARAM_CAN_ERROR_MASK, 1, "no description"},
        {ZR_INPUT_RANGE_SELECT, 1, "no description"},
        {2, 1, "no description"},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(print_text(SCONFIG{c.parameter, c.value}), c.text) << "parameter " << c.parameter;
}

TEST(DebugText, DeviceInfoAnswers)
{
    struct sCase {
        SPARAM_device param;
        const char* text;
    };
    // For protocol support, bits 16 to 23 count _CHx, bits 8 to 15 count _PS, and a nonzero low
    // byte adds the protocol name: 0x201 is 0, 2 and CAN. For the _PS_ parameters each 16-bit half
    // holds one pin as a single bit, bit 0 being pin 1: 0x00200020 has bit 5 set in both halves,
    // hence 6 / 6. Two bits in a half, or no bits at all, print the raw value instead.
    // LIN_SUPPORTED has a name but no answer text, so it gives an empty string like unknown
    // parameters.
    const sCase cases[] = {
        {{CAN_SUPPORTED, 0x201, 1}, "0 _CHx, 2 _PS, and CAN"},
        {{CAN_SUPPORTED, 0x020300, 1}, "2 _CHx, 3 _PS"},
        {{SW_CAN_SUPPORTED, 0x01, 1}, "0 _CHx, 0 _PS, and UNKNOWN"},
        {{FT_CAN_SUPPORTED, 0x0100, 1}, "0 _CHx, 1 _PS"},
        {{ISO15765_SIMULTANEOUS, 0x010101, 1}, "1 _CHx, 1 _PS, and ISO15765"},
        {{J1850VPW_SUPPORTED, 0x010101, 0}, "is not supported"},
        {{SHORT_TO_GND_J1962, 0x0000C000, 1}, "is supported on pin 16"},
        {{SHORT_TO_GND_J1962, 0x00002000, 0}, "is NOT supported on pin 14"},
        {{SHORT_TO_GND_J1962, 0x00003000, 0}, "is NOT supported for pParam->Value=00003000"},
        {{PGM_VOLTAGE_J1962, 0x10000000, 1}, "is supported on pin 13"},
        {{PGM_VOLTAGE_J1962, 0x00000001, 0}, "is NOT supported for pParam->Value=00000001"},
        {{CAN_PS_J1962, 0x00200020, 1}, "is supported on 6 / 6"},
        {{CAN_PS_J1962, 0x20002000, 1}, "is supported on 14 / 14"},
        {{ISO9141_PS_K_LINE_J1962, 0x00400000, 1}, "is supported on 7"},
        {{J1708_PS_J1708, 0x00010002, 0}, "is NOT supported on 1 / 2"},
        {{FT_ISO15765_PS_J1962, 0x00030000, 0}, "is NOT supported for pParam->Value=00030000"},
        {{FT_CAN_PS_J1962, 0x00000000, 0}, "is NOT supported for pParam->Value=00000000"},
        {{SERIAL_NUMBER, 123456, 1}, "123456"},
        {{PART_NUMBER, 0xFFFFFFFF, 1}, "4294967295"},
        {{MAX_NON_VOLATILE_STORAGE, 10, 0}, "is not supported"},
        {{0, 1, 1}, ""},
        {{74, 1, 1}, ""},
        {{LIN_SUPPORTED, 1, 1}, ""},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(print_text(c.param), c.text) << "parameter " << c.param.Parameter;
}

TEST(DebugText, ProtocolInfoAnswers)
{
    struct sCase {
        SPARAM_protocol param;
        const char* text;
    };
    // Limits print their value, or "not reported" when the last field is 0. For yes-or-no features
    // that field alone decides: L_LINE_SUPPORTED with value 0 is still supported.
    // DESIRED_DATA_RATE repeats the rate in both answers, and unknown parameters give an empty
    // string.
    const sCase cases[] = {
        {{MAX_RX_BUFFER_SIZE, 4096, 1}, "4096"},
        {{MAX_PERIODIC_MSG_LENGTH, 12, 0}, "not reported"},
        {{MAX_REPEAT_MESSAGING, 5, 1}, "5"},
        {{FIVE_BAUD_MOD_SUPPORTED, 3, 1}, "3"},
        {{MAX_FLOW_CONTROL_FILTER, 64, 1}, "64"},
        {{TIMESTAMP_RESOLUTION, 1, 1}, "1"},
        {{L_LINE_SUPPORTED, 0, 1}, "is supported"},
        {{CAN_MIXED_FORMAT_SUPPORTED, 1, 0}, "is not supported"},
        {{DESIRED_DATA_RATE, 500000, 1}, "500000 supported"},
        {{DESIRED_DATA_RATE, 33, 0}, "33 is not supported"},
        {{0, 1, 1}, ""},
        {{28, 1, 1}, ""},
    };
    for (const sCase& c : cases)
        EXPECT_EQ(print_text(c.param), c.text) << "parameter " << c.param.Parameter;
}
