// A stand-in libtrovex (same SONAME) for the server's tests: each call appends one JSON line to
// the file named by FAKE_J2534_RECORD (which pointers were null, the counts, the records as the
// server built them), and answers from the script named by FAKE_J2534_SCRIPT: one line per
// function, "PassThruName key=value ...". Without a line a call returns 0; like the library,
// it sets the counts it is given to 0 on entry and writes only what its script says; "sleep_ms"
// delays the answer.
#include "j2534.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tAnswer = std::multimap<std::string, std::string>;

// The script is opened and read again on each call, so a test can change the answers while the
// server runs. The result is empty when the variable is unset, the file can't be read or no line
// names the function; the callers then fall back to their defaults.
tAnswer answer_of(const char* function)
{
    tAnswer answer;
    const char* path = std::getenv("FAKE_J2534_SCRIPT");
    if (!path)
        return answer;
    std::ifstream script(path);
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string name;
        // A blank line yields no word and is skipped like a line for another function.
        if (!(words >> name) || name != function)
            continue;
        // A later line for the same function replaces the earlier one whole; keys of the two lines
        // are not merged.
        answer.clear();
        for (std::string word; words >> word;) {
            // The word is cut at its first '=', so a value may itself contain one; a word without
            // '=' is ignored. Values can't contain spaces, since words are split at whitespace.
            const auto eq = word.find('=');
            if (eq != std::string::npos)
                answer.emplace(word.substr(0, eq), word.substr(eq + 1));
        }
    }
    return answer;
}

bool has(const tAnswer& answer, const char* key)
{
    return answer.count(key) != 0;
}

// Base 0 lets the script write decimal, hexadecimal or octal: "16", "0x10" and "020" all give 16.
// A value that doesn't start with a number gives 0, while `otherwise` is used only when the key is
// absent.
uint32_t number(const tAnswer& answer, const char* key, uint32_t otherwise = 0)
{
    const auto it = answer.find(key);
    return it == answer.end() ? otherwise : static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 0));
}

// Equal keys in a multimap keep their order of insertion, so the values of a repeated key such as
// "msg" come back in the order in which the script line has them.
std::vector<std::string> all(const tAnswer& answer, const char* key)
{
    std::vector<std::string> values;
    for (auto [it, end] = answer.equal_range(key); it != end; ++it)
        values.push_back(it->second);
    return values;
}

// Takes two hex digits per byte and drops an odd last digit: "0a1b2" gives 0x0a and 0x1b. An empty
// string gives no bytes.
std::vector<unsigned char> bytes_of(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

// Empty parts between separators are kept, so "1::3" gives three parts, but a separator at the
// very end adds none and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// "P:RX:TX:TS:DS:EX:HEX", the numbers of a record and its data bytes.
void fill_msg(PASSTHRU_MSG& msg, const std::string& text)
{
    // With "6:0:0x40:0:4:0:000007e0", DataSize becomes 4 and Data starts with 00 00 07 e0.
    // DataSize comes from its own field and not from the number of hex digits, so a script can
    // make the two disagree.
    const auto parts = split(text, ':');
    // The order of these pointers is the order of the numbers in the text.
    uint32_t* fields[] = {&msg.ProtocolID, &msg.RxStatus, &msg.TxFlags, &msg.Timestamp, &msg.DataSize,
                          &msg.ExtraDataIndex};
    // Fields missing at the end of the text leave the caller's values in place, whereas an empty
    // field between two colons sets 0.
    for (size_t i = 0; i < 6 && i < parts.size(); ++i)
        *fields[i] = static_cast<uint32_t>(std::strtoul(parts[i].c_str(), nullptr, 0));
    if (parts.size() > 6) {
        const auto data = bytes_of(parts[6]);
        // The copy stops at the end of Data however long the hex is; bytes of Data past the given
        // ones keep what the caller had there.
        std::copy_n(data.begin(), std::min(data.size(), sizeof msg.Data), msg.Data);
    }
}

// Writes two lowercase digits per byte with leading zeros, so the text is exactly 2 * n characters
// long; `two` has room for the digits and the terminating null.
std::string hex_of(const unsigned char* bytes, size_t n)
{
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// One call's JSON line.
class cRecord {
public:
    // The JSON object is left open here: raw() appends members, each with a leading comma, which
    // works because "fn" is already in place, and the destructor adds the closing brace.
    explicit cRecord(const char* function) : path(std::getenv("FAKE_J2534_RECORD"))
    {
        if (on())
            text = std::string("{\"fn\":\"") + function + "\"";
    }
    // The line is written when the object dies. A named record in a function therefore reaches the
    // file after result() has slept, while an unnamed one is written at the end of its own
    // statement, before the delay.
    ~cRecord()
    {
        if (!on())
            return;
        // Opening for append and closing again for each call puts the line in the file at once,
        // where a test can read it while the server is still running. If the file can't be opened,
        // the line is dropped and the call still answers.
        if (FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s}\n", text.c_str());
            std::fclose(file);
        }
    }
    // `json` is inserted as it is, so it must already be a complete JSON value; strings need their
    // quotes, which str() adds. Returning the record lets calls be chained.
    cRecord& raw(const char* key, const std::string& json)
    {
        if (on())
            text += std::string(",\"") + key + "\":" + json;
        return *this;
    }
    // Only built when the calls are recorded.
    template <typename F>
    cRecord& lazy(const char* key, F json)
    {
        // json() is not run at all when nothing is recorded, which spares turning whole Data
        // arrays into hex on each call.
        return on() ? raw(key, json()) : *this;
    }
    cRecord& num(const char* key, uint32_t value) { return raw(key, std::to_string(value)); }
    // Records only whether the pointer was given; it is never followed here.
    cRecord& flag(const char* key, const void* pointer) { return raw(key, pointer ? "true" : "false"); }
    // The value is not escaped, so it must hold no quotes, backslashes or control characters. The
    // one caller passes hex digits.
    cRecord& str(const char* key, const std::string& value) { return raw(key, "\"" + value + "\""); }
    // Whether the calls are recorded: the costly parts are built only then.
    bool on() const { return path != nullptr; }

private:
    const char* path;
    std::string text;
};

// A record as JSON; Data up to its last nonzero byte, so that stray bytes past what the client
// sent show.
std::string json_of(const PASSTHRU_MSG& msg)
{
    // DataSize plays no part in where the output ends: Data of 00 00 07 00 followed by zeros
    // prints as "000007" even with a DataSize of 4, and an array of zeros prints as an empty
    // string. Whoever compares the record has to allow for the trimmed zeros.
    size_t used = sizeof msg.Data;
    while (used > 0 && msg.Data[used - 1] == 0)
        --used;
    std::ostringstream out;
    out << "{\"ProtocolID\":" << msg.ProtocolID << ",\"RxStatus\":" << msg.RxStatus << ",\"TxFlags\":" << msg.TxFlags
        << ",\"Timestamp\":" << msg.Timestamp << ",\"DataSize\":" << msg.DataSize
        << ",\"ExtraDataIndex\":" << msg.ExtraDataIndex << ",\"Data\":\"" << hex_of(msg.Data, used) << "\"}";
    return out.str();
}

// With n of 0 the result is "[]" and `msgs` is not read, so an unusable count leaves the array
// alone.
std::string json_of_msgs(const PASSTHRU_MSG* msgs, size_t n)
{
    std::string json = "[";
    for (size_t i = 0; i < n; ++i)
        json += (i ? "," : "") + json_of(msgs[i]);
    return json + "]";
}

// The count the library would work on: 1 to 10000 (it refuses any other before touching the
// array).
size_t usable_count(uint32_t n)
{
    return n >= 1 && n <= 10000 ? n : 0;
}

// The answer's status, after its delay ("sleep_ms") if it has one.
int32_t result(const tAnswer& answer)
{
    // usleep() takes microseconds, so sleep_ms=50 becomes 50000.
    if (has(answer, "sleep_ms"))
        ::usleep(number(answer, "sleep_ms") * 1000);
    // A negative status survives the unsigned parse: "-1" becomes 0xFFFFFFFF and the cast turns it
    // back into -1. Without "ret" the status is 0.
    return static_cast<int32_t>(number(answer, "ret"));
}

// The script gives the text in hex, which lets it contain spaces. At most 80 bytes are copied and
// no terminator is added, so the script supplies its own: "312e3000" writes "1.0" with its null.
// Without the key the buffer stays as the caller left it.
void write_text(char* buffer, const tAnswer& answer, const char* key)
{
    if (!buffer || !has(answer, key))
        return;
    const auto text = bytes_of(answer.find(key)->second);
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 80), buffer);
}

} // namespace

extern "C" {

int32_t PassThruOpen(const char* pName, uint32_t* pDeviceID)
{
    const auto answer = answer_of("PassThruOpen");
    cRecord record("PassThruOpen");
    record.flag("pName", pName).flag("pDeviceID", pDeviceID);
    // The name is recorded in hex so that whatever bytes it has can't break the JSON line.
    if (pName)
        record.str("name", hex_of(reinterpret_cast<const unsigned char*>(pName), std::strlen(pName)));
    // The ID is written only when the script has one, so a test can also see what the server does
    // with an output that the call left untouched.
    if (pDeviceID && has(answer, "id"))
        *pDeviceID = number(answer, "id");
    return result(answer);
}

int32_t PassThruClose(uint32_t DeviceID)
{
    // This unnamed record is written at the semicolon, so the line is already in the file while
    // result() sleeps.
    cRecord("PassThruClose").num("DeviceID", DeviceID);
    return result(answer_of("PassThruClose"));
}

int32_t PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t Baudrate,
                        uint32_t* pChannelID)
{
    const auto answer = answer_of("PassThruConnect");
    cRecord("PassThruConnect")
        .num("DeviceID", DeviceID)
        .num("ProtocolID", ProtocolID)
        .num("Flags", Flags)
        .num("Baudrate", Baudrate)
        .flag("pChannelID", pChannelID);
    // Whether the ID is written doesn't depend on the status, so a script can pair an error with
    // an ID or a success without one.
    if (pChannelID && has(answer, "id"))
        *pChannelID = number(answer, "id");
    return result(answer);
}

int32_t PassThruDisconnect(uint32_t ChannelID)
{
    cRecord("PassThruDisconnect").num("ChannelID", ChannelID);
    return result(answer_of("PassThruDisconnect"));
}

int32_t PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout)
{
    const auto answer = answer_of("PassThruReadMsgs");
    cRecord record("PassThruReadMsgs");
    record.num("ChannelID", ChannelID).flag("pMsg", pMsg).flag("pNumMsgs", pNumMsgs).num("Timeout", Timeout);
    // Without a count the size of the array is unknown, so no record is filled and only the status
    // is answered.
    if (!pNumMsgs)
        return result(answer);
    // The caller's count has to be used and recorded here, before the scripted one overwrites it
    // below.
    const size_t room = usable_count(*pNumMsgs);
    record.num("NumMsgs", *pNumMsgs);
    *pNumMsgs = number(answer, "count");
    const auto msgs = all(answer, "msg");
    // Filling stops at the smaller of the scripted messages and the caller's room: with room for 2
    // and three "msg" words, two records are filled. The reported count comes from "count" alone
    // and is not derived from the messages.
    for (size_t i = 0; pMsg && i < msgs.size() && i < room; ++i)
        fill_msg(pMsg[i], msgs[i]);
    return result(answer);
}

int32_t PassThruWriteMsgs(uint32_t ChannelID, const PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout)
{
    const auto answer = answer_of("PassThruWriteMsgs");
    cRecord record("PassThruWriteMsgs");
    record.num("ChannelID", ChannelID).flag("pMsg", pMsg).flag("pNumMsgs", pNumMsgs).num("Timeout", Timeout);
    if (!pNumMsgs)
        return result(answer);
    record.num("NumMsgs", *pNumMsgs);
    // lazy() runs the lambda immediately, so *pNumMsgs is still the number the server sent; it
    // must stay ahead of the assignment below. A count outside 1 to 10000 is recorded as an empty
    // list.
    if (pMsg)
        record.lazy("msgs", [&] { return json_of_msgs(pMsg, usable_count(*pNumMsgs)); });
    *pNumMsgs = number(answer, "count");
    return result(answer);
}

int32_t PassThruStartPeriodicMsg(uint32_t ChannelID, const PASSTHRU_MSG* pMsg, uint32_t* pMsgID,
                                 uint32_t TimeInterval)
{
    const auto answer = answer_of("PassThruStartPeriodicMsg");
    cRecord record("PassThruStartPeriodicMsg");
    record.num("ChannelID", ChannelID).flag("pMsg", pMsg).flag("pMsgID", pMsgID).num("TimeInterval", TimeInterval);
    // The pointer is checked before lazy() because the lambda dereferences it; for a null pointer
    // the line has "pMsg":false and no "msg" member.
    if (pMsg)
        record.lazy("msg", [&] { return json_of(*pMsg); });
    if (pMsgID && has(answer, "id"))
        *pMsgID = number(answer, "id");
    return result(answer);
}

int32_t PassThruStopPeriodicMsg(uint32_t ChannelID, uint32_t MsgID)
{
    cRecord("PassThruStopPeriodicMsg").num("ChannelID", ChannelID).num("MsgID", MsgID);
    return result(answer_of("PassThruStopPeriodicMsg"));
}

int32_t PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, const PASSTHRU_MSG* pMaskMsg,
                               const PASSTHRU_MSG* pPatternMsg, const PASSTHRU_MSG* pFlowControlMsg,
                               uint32_t* pFilterID)
{
    const auto answer = answer_of("PassThruStartMsgFilter");
    cRecord record("PassThruStartMsgFilter");
    record.num("ChannelID", ChannelID)
        .num("FilterType", FilterType)
        .flag("pMaskMsg", pMaskMsg)
        .flag("pPatternMsg", pPatternMsg)
        .flag("pFlowControlMsg", pFlowControlMsg)
        .flag("pFilterID", pFilterID);
    // Each message gets a member of its own only when it was passed, so a filter without flow
    // control has no "flowControl" in its line.
    if (pMaskMsg)
        record.lazy("mask", [&] { return json_of(*pMaskMsg); });
    if (pPatternMsg)
        record.lazy("pattern", [&] { return json_of(*pPatternMsg); });
    if (pFlowControlMsg)
        record.lazy("flowControl", [&] { return json_of(*pFlowControlMsg); });
    if (pFilterID && has(answer, "id"))
        *pFilterID = number(answer, "id");
    return result(answer);
}

int32_t PassThruStopMsgFilter(uint32_t ChannelID, uint32_t FilterID)
{
    cRecord("PassThruStopMsgFilter").num("ChannelID", ChannelID).num("FilterID", FilterID);
    return result(answer_of("PassThruStopMsgFilter"));
}

int32_t PassThruSetProgrammingVoltage(uint32_t DeviceID, uint32_t PinNumber, uint32_t Voltage)
{
    cRecord("PassThruSetProgrammingVoltage").num("DeviceID", DeviceID).num("PinNumber", PinNumber).num("Voltage", Voltage);
    return result(answer_of("PassThruSetProgrammingVoltage"));
}

int32_t PassThruReadVersion(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion, char* pApiVersion)
{
    const auto answer = answer_of("PassThruReadVersion");
    cRecord("PassThruReadVersion")
        .num("DeviceID", DeviceID)
        .flag("pFirmwareVersion", pFirmwareVersion)
        .flag("pDllVersion", pDllVersion)
        .flag("pApiVersion", pApiVersion);
    // The three buffers are independent: each may be null or lack its key without affecting the
    // others.
    write_text(pFirmwareVersion, answer, "fw");
    write_text(pDllVersion, answer, "dll");
    write_text(pApiVersion, answer, "api");
    return result(answer);
}

int32_t PassThruGetLastError(char* pErrorDescription)
{
    const auto answer = answer_of("PassThruGetLastError");
    cRecord("PassThruGetLastError").flag("pErrorDescription", pErrorDescription);
    write_text(pErrorDescription, answer, "text");
    return result(answer);
}

// IoctlID decides which structure the two untyped pointers are read as. An ID not listed in the
// switch has only its pointers' presence recorded and gets the scripted status, with neither
// pointer followed.
int32_t PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, const void* pInput, void* pOutput)
{
    const auto answer = answer_of("PassThruIoctl");
    cRecord record("PassThruIoctl");
    record.num("ChannelID", ChannelID).num("IoctlID", IoctlID).flag("pInput", pInput).flag("pOutput", pOutput);
    // The record types of J2534 for each IoctlID.
    switch (IoctlID) {
    case GET_CONFIG:
    case SET_CONFIG:
    case GET_DEVICE_CONFIG:
    case SET_DEVICE_CONFIG:
        // The pairs are recorded as the server sent them, before any "cfg" values go in. The const
        // is cast away because the structure belongs to the input but its values are also where
        // the answer is returned.
        if (pInput) {
            auto* list = static_cast<SCONFIG_LIST*>(const_cast<void*>(pInput));
            std::string json = "[";
            for (uint32_t i = 0; i < list->NumOfParams; ++i)
                json += (i ? ",[" : "[") + std::to_string(list->ConfigPtr[i].Parameter) + "," +
                        std::to_string(list->ConfigPtr[i].Value) + "]";
            record.raw("configs", json + "]");
            // Values are matched by position: "cfg=500000,1" sets the first two parameters.
            // Surplus values are ignored, and parameters without a value keep what they had.
            const auto values = split(has(answer, "cfg") ? answer.find("cfg")->second : "", ',');
            for (uint32_t i = 0; i < list->NumOfParams && i < values.size(); ++i)
                list->ConfigPtr[i].Value = static_cast<uint32_t>(std::strtoul(values[i].c_str(), nullptr, 0));
        }
        break;
    case FIVE_BAUD_INIT:
    case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
    case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE:
        if (pInput) {
            auto* in = static_cast<SBYTE_ARRAY*>(const_cast<void*>(pInput));
            record.raw("inBytes", "\"" + hex_of(in->BytePtr, in->NumOfBytes) + "\"");
            // Changes only the count in the caller's structure, not the bytes, and comes after the
            // recording, which needs the original length.
            if (has(answer, "innbytes"))
                in->NumOfBytes = number(answer, "innbytes");
        }
        // Of the three IDs handled here, only FIVE_BAUD_INIT has an output; for the other two
        // pOutput is left alone.
        if (IoctlID == FIVE_BAUD_INIT && pOutput) {
            auto* out = static_cast<SBYTE_ARRAY*>(pOutput);
            record.num("outNumOfBytes", out->NumOfBytes);
            const auto bytes = bytes_of(has(answer, "outbytes") ? answer.find("outbytes")->second : "");
            // The caller's NumOfBytes is the room in its buffer, so the copy must come before
            // "outnbytes" replaces it: with a room of 1, "outbytes=0102" stores just 01.
            std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), out->NumOfBytes), out->BytePtr);
            if (has(answer, "outnbytes"))
                out->NumOfBytes = number(answer, "outnbytes");
        }
        break;
    case FAST_INIT:
        if (pInput)
            record.lazy("inMsg", [&] { return json_of(*static_cast<const PASSTHRU_MSG*>(pInput)); });
        if (pOutput) {
            // Recorded before it is filled, so the line shows the state in which the server handed
            // over the output message.
            record.lazy("outMsg", [&] { return json_of(*static_cast<const PASSTHRU_MSG*>(pOutput)); });
            if (has(answer, "outmsg"))
                fill_msg(*static_cast<PASSTHRU_MSG*>(pOutput), answer.find("outmsg")->second);
        }
        break;
    case READ_VBATT:
    case READ_PROG_VOLTAGE:
    case ZR_READ_TIMESTAMP:
    case ZR_READ_CABLE_ID:
    case ZR_READ_VPP_RAW:
    case ZR_READ_VVEHICLE:
    case ZR_READ_BROWNOUT:
        if (pOutput) {
            // The old value is recorded first, which shows what the server had put in the output
            // before the call.
            record.num("outValue", *static_cast<uint32_t*>(pOutput));
            if (has(answer, "u32"))
                *static_cast<uint32_t*>(pOutput) = number(answer, "u32");
        }
        break;
    case GET_DEVICE_INFO:
    case GET_PROTOCOL_INFO:
        if (IoctlID == GET_PROTOCOL_INFO && pInput)
            record.num("inValue", *static_cast<const uint32_t*>(pInput));
        if (pOutput) {
            auto* list = static_cast<SPARAM_LIST*>(pOutput);
            std::string json = "[";
            // Each parameter is recorded as [Parameter,Value,Supported], again before the answer
            // changes it.
            for (uint32_t i = 0; i < list->NumOfParams; ++i)
                json += (i ? ",[" : "[") + std::to_string(list->ParamPtr[i].Parameter) + "," +
                        std::to_string(list->ParamPtr[i].Value) + "," + std::to_string(list->ParamPtr[i].Supported) +
                        "]";
            record.raw("params", json + "]");
            // Items are "VALUE" or "VALUE:SUPPORTED", by position: "sparam=5:1,7" gives the first
            // parameter value 5 and Supported 1, and the second value 7 with its Supported
            // unchanged.
            const auto values = split(has(answer, "sparam") ? answer.find("sparam")->second : "", ',');
            for (uint32_t i = 0; i < list->NumOfParams && i < values.size(); ++i) {
                const auto pair = split(values[i], ':');
                list->ParamPtr[i].Value = static_cast<uint32_t>(std::strtoul(pair[0].c_str(), nullptr, 0));
                if (pair.size() > 1)
                    list->ParamPtr[i].Supported = static_cast<uint32_t>(std::strtoul(pair[1].c_str(), nullptr, 0));
            }
        }
        break;
    default:
        break;
    }
    return result(answer);
}

} // extern "C"
