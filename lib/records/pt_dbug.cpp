#include "pt_dbug.h"

#include <boost/io/ios_state.hpp>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "pt_dll.h"
#include "pt_names.h"

namespace {

constexpr unsigned kMaxByteArrayDump = 10000;
constexpr char kDumpStart[] = "   \\__ ";
constexpr char kDumpIndent[] = "       ";
constexpr size_t kDumpIndentSize = sizeof kDumpIndent - 1;
constexpr char kHexDigits[] = "0123456789abcdef";

const char* name_or_unknown(const char* name)
{
    return name ? name : "UNKNOWN";
}

std::string truncation_line(const char* what, unsigned limit)
{
    return std::string("   !! ") + what + " was bigger than " + std::to_string(limit) + " display is truncated\n";
}

template <typename T>
std::string text_of(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

std::string hex_text(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

template <size_t N>
std::string named_value(const sValueName (&table)[N], uint32_t value, const char* unnamed)
{
    const char* name = name_of(table, value);
    return std::to_string(value) + ":" + (name ? name : unnamed);
}

const sValueName networkLineNames[] = {PT_NAMED(BUS_NORMAL), PT_NAMED(BUS_PLUS), PT_NAMED(BUS_MINUS)};
const sValueName parityNames[] = {PT_NAMED(NO_PARITY), PT_NAMED(ODD_PARITY), PT_NAMED(EVEN_PARITY)};
const sValueName dataBitsNames[] = {{0, "8 data bits"}, {1, "7 data bits"}};
const sValueName fiveBaudModNames[] = {
    {0, "Initialization as defined in ISO9141-2 and ISO14230-4"},
    {1, "ISO9141 initialization followed by interface sending inverted Key Byte 2"},
    {2, "ISO9141 initialization followed by ECU sending inverted address"},
    {3, "Initialization as defined in ISO 9141"},
};
const sValueName mixedFormatNames[] = {
    PT_NAMED(CAN_MIXED_FORMAT_OFF), PT_NAMED(CAN_MIXED_FORMAT_ON), PT_NAMED(CAN_MIXED_FORMAT_ALL_FRAMES),
};
const sValueName speedChangeNames[] = {PT_NAMED(DISBLE_SPDCHANGE), PT_NAMED(ENABLE_SPDCHANGE)};
const sValueName resistorNames[] = {
    PT_NAMED(DISCONNECT_RESISTOR), PT_NAMED(CONNECT_RESISTOR), PT_NAMED(AUTO_RESISTOR),
};

constexpr char kVehicleValue[] = "use the value reported by the vehicle";

std::string config_text(uint32_t parameter, uint32_t n)
{
    switch (parameter) {
    case DATA_RATE:
        return std::to_string(n) + " baud";
    case LOOPBACK:
        return n ? "Loopback ON" : "Loopback OFF";
    case NODE_ADDRESS:
        return hex_text(n, 2);
    case NETWORK_LINE:
        return named_value(networkLineNames, n, "?nodeaddr?");
    case P1_MAX:
    case P2_MAX:
    case P3_MIN:
    case P4_MIN:
        return text_of(n * 0.5) + " ms";
    case W1_MAX: case W2_MAX: case W3_MAX: case W4_MIN: case W5_MIN: case TIDLE: case TINIL: case TWUP:
    case W0_MIN: case T1_MAX: case T2_MAX: case T4_MAX: case T5_MAX: case T3_MAX: case W4_MAX:
    case N_BR_MIN: case N_AS_MAX: case N_AR_MAX: case N_BS_MAX: case N_CR_MAX: case N_CS_MIN:
    case UEB_T0_MIN: case UEB_T1_MAX: case UEB_T2_MAX: case UEB_T3_MAX: case UEB_T4_MIN:
    case UEB_T5_MAX: case UEB_T6_MAX: case UEB_T7_MIN: case UEB_T7_MAX: case UEB_T9_MIN:
    case J1939_T1: case J1939_T2: case J1939_T3: case J1939_T4: case J1939_BRDCST_MIN_DELAY:
    case TP2_0_T_BR_INT: case TP2_0_T_E: case TP2_0_T_CTA: case TP2_0_T_WAIT: case TP2_0_T1:
    case TP2_0_T3:
        return std::to_string(n) + " ms";
    case PARITY:
        return named_value(parityNames, n, "?parity?");
    case BIT_SAMPLE_POINT:
    case SYNC_JUMP_WIDTH:
        return std::to_string(n) + "%";
    case ISO15765_BS: case ISO15765_WFT_MAX: case ISO15765_PAD_VALUE: case SW_CAN_HS_DATA_RATE:
    case ACTIVE_CHANNELS: case SAMPLE_RATE: case SAMPLES_PER_READING: case READINGS_PER_MSG:
    case AVERAGING_METHOD: case SAMPLE_RESOLUTION: case INPUT_RANGE_LOW: case INPUT_RANGE_HIGH:
    case TP2_0_MNTC: case TP2_0_MNCT: case TP2_0_MNTB: case TP2_0_MNT: case ZR_PULLUP_VALUE:
        return std::to_string(n);
    case ISO15765_STMIN:
        return dbug_stmin(n);
    case DATA_BITS:
        return named_value(dataBitsNames, n, "?data bits?");
    case FIVE_BAUD_MOD:
        return named_value(fiveBaudModNames, n, "?fivebaudmod?");
    case BS_TX:
        return n == 0xFFFF ? kVehicleValue : std::to_string(n);
    case STMIN_TX:
        return n == 0xFFFF ? kVehicleValue : dbug_stmin(n);
    case CAN_MIXED_FORMAT:
        return named_value(mixedFormatNames, n, "?mixedformat?");
    case J1962_PINS:
    case J1939_PINS:
    case J1708_PINS:
        return dbug_pin_pair(static_cast<int>(n));
    case SW_CAN_SPEEDCHANGE_ENABLE:
        return named_value(speedChangeNames, n, "?speedchange?");
    case SW_CAN_RES_SWITCH:
        return named_value(resistorNames, n, "?resistor?");
    case TP2_0_IDENTIFIER: case TP2_0_RXIDPASSIVE:
    case NON_VOLATILE_STORE_1: case NON_VOLATILE_STORE_2: case NON_VOLATILE_STORE_3:
    case NON_VOLATILE_STORE_4: case NON_VOLATILE_STORE_5: case NON_VOLATILE_STORE_6:
    case NON_VOLATILE_STORE_7: case NON_VOLATILE_STORE_8: case NON_VOLATILE_STORE_9:
    case NON_VOLATILE_STORE_10:
        return hex_text(n, 8);
    default:
        return "no description";
    }
}

// The pin a half of a GET_DEVICE_INFO value names: its highest set bit, counted from 1.
unsigned half_pin(uint32_t half)
{
    unsigned pin = 0;
    for (; half != 0; half >>= 1)
        ++pin;
    return pin;
}

bool one_bit(uint32_t half)
{
    return half != 0 && (half & (half - 1)) == 0;
}

std::string pin_pair_text(uint32_t high, uint32_t low)
{
    std::string text = std::to_string(half_pin(high));
    if (low != 0)
        text += " / " + std::to_string(half_pin(low));
    return text;
}

std::string not_supported_for(uint32_t value)
{
    return "is NOT supported for pParam->Value=" + hex_text(value, 8);
}

std::string device_info_text(const SPARAM_device& p)
{
    const uint32_t v = p.Value;
    const uint32_t high = v >> 16;
    const uint32_t low = v & 0xFFFF;
    const unsigned parameter = p.Parameter;
    if ((parameter >= J1850PWM_SUPPORTED && parameter <= ANALOG_IN_SUPPORTED) || parameter == FT_CAN_SUPPORTED ||
        parameter == FT_ISO15765_SUPPORTED ||
        (parameter >= J1850PWM_SIMULTANEOUS && parameter <= ANALOG_IN_SIMULTANEOUS)) {
        if (!p.Supported)
            return "is not supported";
        std::string text = std::to_string((v >> 16) & 0xFF) + " _CHx, " + std::to_string((v >> 8) & 0xFF) + " _PS";
        if ((v & 0xFF) != 0)
            text += ", and " + device_info_protocol_name(parameter);
        return text;
    }
    if (parameter == SHORT_TO_GND_J1962 || parameter == PGM_VOLTAGE_J1962) {
        const uint32_t half = parameter == SHORT_TO_GND_J1962 ? low : high;
        if (p.Supported)
            return "is supported on pin " + std::to_string(half_pin(half));
        if (one_bit(half))
            return "is NOT supported on pin " + std::to_string(half_pin(half));
        return not_supported_for(v);
    }
    if ((parameter >= J1850PWM_PS_J1962 && parameter <= J1708_PS_J1708) || parameter == FT_CAN_PS_J1962 ||
        parameter == FT_ISO15765_PS_J1962) {
        if (p.Supported)
            return "is supported on " + pin_pair_text(high, low);
        if (!one_bit(high))
            return not_supported_for(v);
        return "is NOT supported on " + pin_pair_text(high, low);
    }
    if (parameter == SERIAL_NUMBER || parameter == MAX_NON_VOLATILE_STORAGE || parameter == PART_NUMBER)
        return p.Supported ? std::to_string(v) : "is not supported";
    return "";
}

std::string protocol_info_text(const SPARAM_protocol& p)
{
    switch (p.Parameter) {
    case L_LINE_SUPPORTED:
    case CAN_11_29_IDS_SUPPORTED:
    case CAN_MIXED_FORMAT_SUPPORTED:
        return p.Supported ? "is supported" : "is not supported";
    case DESIRED_DATA_RATE:
        return std::to_string(p.Value) + (p.Supported ? " supported" : " is not supported");
    default:
        if (p.Parameter == 0 || p.Parameter > TIMESTAMP_RESOLUTION)
            return "";
        return p.Supported ? std::to_string(p.Value) : "not reported";
    }
}

} // namespace

void dbug_hexbytes(std::ostream& os, const void* data, unsigned len, unsigned n)
{
    if (!quarnDLL.debugEnabled)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!bytes)
        len = 0;
    // Start, 16 bytes of 4 characters, newline: 72 of the 120.
    char line[120];
    size_t used = sizeof kDumpStart - 1;
    std::memcpy(line, kDumpStart, used);
    for (unsigned i = 0; i < len; ++i) {
        const bool extra = i >= n;
        line[used++] = extra ? '[' : ' ';
        line[used++] = kHexDigits[bytes[i] >> 4];
        line[used++] = kHexDigits[bytes[i] & 0xF];
        line[used++] = extra ? ']' : ' ';
        if ((i + 1) % 16 == 0 && i + 1 < len) {
            line[used++] = '\n';
            os.write(line, static_cast<std::streamsize>(used));
            std::memcpy(line, kDumpIndent, kDumpIndentSize);
            used = kDumpIndentSize;
        }
    }
    line[used++] = '\n';
    os.write(line, static_cast<std::streamsize>(used));
}

void dbug_printmsg(std::ostream& os, const PASSTHRU_MSG& msg, const char* name, unsigned index, bool tx)
{
    if (!quarnDLL.debugEnabled)
        return;
    // The dump switches the stream to hexadecimal; later log lines must not inherit that.
    boost::io::ios_all_saver saved(os);
    os.flags(std::ios::dec);
    os << "   " << name_or_unknown(name) << '[' << index << "] ";
    if (tx) {
        os << e_protocol_id(msg.ProtocolID) << ". " << msg.DataSize << " bytes. TxF=";
    } else {
        os << std::setprecision(10) << msg.Timestamp / 1000000.0 << "s. " << e_protocol_id(msg.ProtocolID)
           << ". Actual data " << msg.ExtraDataIndex << " of " << msg.DataSize << " bytes. RxS=";
    }
    os << std::hex << std::setfill('0') << std::setw(8) << (tx ? msg.TxFlags : msg.RxStatus) << '\n';
    if (tx && msg.TxFlags != 0)
        os << "   TxFlags: " << e_tx_flag(msg.TxFlags) << '\n';
    if (!tx && msg.RxStatus != 0)
        os << "   RxStatus: " << e_rx_status(msg.RxStatus) << '\n';
    if (msg.DataSize == 0)
        return;
    unsigned length = msg.DataSize;
    if (length > PASSTHRU_MSG_DATA_SIZE) {
        os << truncation_line("DataSize", PASSTHRU_MSG_DATA_SIZE);
        length = PASSTHRU_MSG_DATA_SIZE;
    }
    unsigned mark = length;
    if (!tx) {
        mark = msg.ExtraDataIndex;
        if (mark > PASSTHRU_MSG_DATA_SIZE) {
            os << truncation_line("ExtraDataIndex", PASSTHRU_MSG_DATA_SIZE);
            mark = PASSTHRU_MSG_DATA_SIZE;
        }
    }
    dbug_hexbytes(os, msg.Data, length, mark);
}

void dbug_printmsgs(std::ostream& os, const PASSTHRU_MSG* msgs, const char* name, unsigned count, bool tx)
{
    if (!quarnDLL.debugEnabled)
        return;
    if (!msgs) {
        os << "   " << name_or_unknown(name) << " is NULL\n";
        return;
    }
    for (unsigned i = 0; i < count; ++i)
        dbug_printmsg(os, msgs[i], name, i, tx);
}

void dbug_sbytearray(std::ostream& os, const char* name, const SBYTE_ARRAY* array)
{
    if (!quarnDLL.debugEnabled)
        return;
    name = name_or_unknown(name);
    if (!array) {
        os << "   " << name << " is NULL\n";
        return;
    }
    os << "   " << name << ": " << std::to_string(array->NumOfBytes) << " bytes at "
       << static_cast<const void*>(array->BytePtr) << '\n';
    if (!array->BytePtr) {
        os << "   " << name << "->BytePtr is NULL\n";
        return;
    }
    unsigned length = array->NumOfBytes;
    if (length == 0)
        return;
    if (length > kMaxByteArrayDump) {
        os << truncation_line("NumOfBytes", kMaxByteArrayDump);
        length = kMaxByteArrayDump;
    }
    dbug_hexbytes(os, array->BytePtr, length, length);
}

void dbug_buffer(std::ostream& os, const char* name, const void* data, unsigned len)
{
    if (!quarnDLL.debugEnabled)
        return;
    name = name_or_unknown(name);
    if (!data) {
        os << "   " << name << " is NULL\n";
        return;
    }
    char address[32];
    std::snprintf(address, sizeof address, "0x%p", data);
    os << "   " << name << ": " << std::to_string(len) << " bytes at " << address << '\n';
    if (len == 0)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string dump(kDumpStart);
    dump.reserve(dump.size() + len * 4 + (len / 16) * 8 + 1);
    for (unsigned i = 0; i < len; ++i) {
        dump += i % 16 ? "  " : " ";
        dump += kHexDigits[bytes[i] >> 4];
        dump += kHexDigits[bytes[i] & 0xF];
        if ((i + 1) % 16 == 0 && i + 1 < len)
            dump += std::string("\n") + kDumpIndent;
    }
    dump += '\n';
    os << dump;
}

std::string dbug_version(unsigned version)
{
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(version >> 24), int((version >> 16) & 0xFF),
                  int((version >> 8) & 0xFF), int(version & 0xFF));
    return text;
}

std::string dbug_voltage(unsigned long millivolts)
{
    if (millivolts >= 5000 && millivolts <= 20000)
        return text_of(millivolts / 1000.0) + " V";
    if (millivolts == SHORT_TO_GROUND)
        return "SHORT_TO_GROUND";
    if (millivolts == VOLTAGE_OFF)
        return "VOLTAGE_OFF";
    return std::to_string(millivolts) + ":?voltage?";
}

std::string dbug_voltagepin(unsigned long pin)
{
    if (pin == 0)
        return "auxilary output";
    if (pin <= 16)
        return "j1962 pin " + std::to_string(pin);
    return std::to_string(pin) + ":?pin?";
}

std::string dbug_stmin(unsigned value)
{
    if (value <= 127)
        return std::to_string(value) + " ms";
    if (value >= 241 && value <= 249)
        return text_of((value - 240) * 0.1) + " ms";
    if (value <= 255)
        return "Reserved value";
    return "?stmin?";
}

std::string dbug_pin_pair(int value)
{
    if (value == 0)
        return "pins not assigned";
    std::string text = "pin " + std::to_string((value >> 8) & 0xFF);
    if ((value & 0xFF) != 0)
        text += " / pin " + std::to_string(value & 0xFF);
    return text;
}

std::string device_info_protocol_name(unsigned Parameter)
{
    static const char* const names[] = {"J1850PWM",     "J1850VPW",    "ISO9141",      "ISO14230",
                                        "CAN",          "ISO15765",    "SCI_A_ENGINE", "SCI_A_TRANS",
                                        "SCI_B_ENGINE", "SCI_B_TRANS"};
    if (Parameter >= J1850PWM_SUPPORTED && Parameter <= SCI_B_TRANS_SUPPORTED)
        return names[Parameter - J1850PWM_SUPPORTED];
    if (Parameter >= J1850PWM_SIMULTANEOUS && Parameter <= SCI_B_TRANS_SIMULTANEOUS)
        return names[Parameter - J1850PWM_SIMULTANEOUS];
    return "UNKNOWN";
}

std::ostream& operator<<(std::ostream& os, const SCONFIG& config)
{
    return os << config_text(config.Parameter, config.Value);
}

std::ostream& operator<<(std::ostream& os, const SPARAM_device& param)
{
    return os << device_info_text(param);
}

std::ostream& operator<<(std::ostream& os, const SPARAM_protocol& param)
{
    return os << protocol_info_text(param);
}
