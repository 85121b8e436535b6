// Requests to the device itself (address 0x00, 0xFE).
#include "fw_board_report.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_wire.h"

namespace {

constexpr uint32_t kUserArea = 1; // the only data area of cSetData and cGetData
// A cGetData answer must fit one driver record: header, retval, unread word, area, size, data.
constexpr size_t kGetDataHead = 28;
constexpr size_t kGetDataMax = kInboundRecordData - kGetDataHead;
constexpr size_t kSetDataHead = 28;

} // namespace

// Runs under the lock that host_frame() took, so the handlers use the state directly and must not
// call a public method that locks.
void cFirmware::device_request(const sRequest& request)
{
    switch (request.command) {
    case cOpenDevice:
        open_device(request, false);
        return;
    case cWakeOpenDevice:
        open_device(request, true);
        return;
    case cCloseDevice:
        close_device(request);
        return;
    case cGetBoardInfo:
        // The report takes the place of the retval body that reply() would build, so a rule's
        // delay has to be passed on here.
        send_frame(request.frame.link,
                   resource_frame(request.frame.link, request.address, request.command,
                                  request.frame.major_transaction_id(), 0, board_report_body(config)),
                   request.delay);
        return;
    case cGetValue:
        device_get_value(request);
        return;
    case cSetValue:
        device_set_value(request);
        return;
    case cGetString:
        get_string(request);
        return;
    case cGetData:
        get_data(request);
        return;
    case cSetData:
        set_data(request);
        return;
    case cSetPin:
        set_pin(request);
        return;
    case cSetSleepMode:
        set_sleep_mode(request);
        return;
    default:
        refuse(request, eNotSupported, "Command " + std::to_string(request.command) + " not supported");
        return;
    }
}

// The voltage check comes before any change, so a refused open leaves the channels and deviceOpen
// as they were.
void cFirmware::open_device(const sRequest& request, bool wake)
{
    if (!vehicleVoltage) {
        refuse(request, eVbattLoss, "No vehicle voltage");
        return;
    }
    // Opening starts the main board afresh; waking keeps the channels that sleep.
    if (!wake)
        close_controllers(eSimLink::main, true);
    deviceOpen = true;
    reply(request, eSuccess);
}

void cFirmware::close_device(const sRequest& request)
{
    // Sleeping channels survive the close, so a later cWakeOpenDevice still finds them, while a
    // plain cOpenDevice closes them too.
    close_controllers(eSimLink::main, false);
    deviceOpen = false;
    reply(request, eSuccess);
}

void cFirmware::device_get_value(const sRequest& request)
{
    const auto* param = requested_param(request, 16, deviceParams);
    if (param == nullptr)
        return;
    // Two parameters are worked out on reading: the timestamp comes from the running clock, and
    // the vehicle voltage reads 0 while it is switched off, its stored value kept for when it
    // returns.
    uint32_t value = param->second;
    if (param->first == paramTimestamp)
        value = now_us();
    else if (param->first == paramVVehicle && !vehicleVoltage)
        value = 0;
    // The four zero bytes put the value at offset 24, where get_string() has its text.
    sim_bytes_t payload(4, 0);
    fw_append_u32(payload, value);
    reply(request, eSuccess, payload);
}

// The 20 bytes cover the id at 12 and the value at 16. The pointer leads into deviceParams, so the
// assignment changes the store itself; an id the store lacks is refused, not added.
void cFirmware::device_set_value(const sRequest& request)
{
    auto* param = requested_param(request, 20, deviceParams);
    if (param == nullptr)
        return;
    param->second = fw_u32(request.frame.bytes, 16);
    reply(request, eSuccess);
}

void cFirmware::get_string(const sRequest& request)
{
    if (!require_length(request, 16))
        return;
    const auto it = config.strings.find(fw_u32(request.frame.bytes, 12));
    if (it == config.strings.end()) {
        refuse(request, eInvalidId, "Unknown string id");
        return;
    }
    // The text at offset 24 and its NUL must fit one driver record.
    sim_bytes_t payload(4, 0);
    // A longer text is cut to fit, not refused.
    fw_append_text(payload, it->second.substr(0, kInboundRecordData - kRespValueOffset - 1));
    reply(request, eSuccess, payload);
}

// The results are 64 bits wide so that the callers' offset + length cannot wrap: 0xFFFFFFFF + 1
// gives 0x100000000 and fails the range check, where 32 bits would give 0 and pass. `head` must be
// at least 24 to cover the length field.
bool cFirmware::user_area_request(const sRequest& request, size_t head, uint64_t& offset, uint64_t& length)
{
    if (!require_length(request, head))
        return false;
    const sim_bytes_t& bytes = request.frame.bytes;
    offset = fw_u32(bytes, 16);
    length = fw_u32(bytes, 20);
    if (fw_u32(bytes, 12) != kUserArea) {
        refuse(request, eInvalidValue, "Unknown data area");
        return false;
    }
    return true;
}

void cFirmware::get_data(const sRequest& request)
{
    uint64_t offset = 0, length = 0;
    if (!user_area_request(request, 24, offset, length))
        return;
    if (length > kGetDataMax) {
        refuse(request, eInvalidMsgLength, "At most " + std::to_string(kGetDataMax) + " bytes per read");
        return;
    }
    // A read may end exactly at the area's end: with 256 bytes, offset 252 and length 4 pass,
    // length 5 does not.
    if (offset + length > userArea.size()) {
        refuse(request, eInvalidValue, "Outside the user area");
        return;
    }
    sim_bytes_t payload;
    fw_append_u32(payload, kUserArea);
    fw_append_u32(payload, static_cast<uint32_t>(length));
    payload.insert(payload.end(), userArea.begin() + static_cast<long>(offset),
                   userArea.begin() + static_cast<long>(offset + length));
    reply(request, eSuccess, payload);
}

void cFirmware::set_data(const sRequest& request)
{
    uint64_t offset = 0, length = 0;
    if (!user_area_request(request, kSetDataHead, offset, length))
        return;
    const sim_bytes_t& bytes = request.frame.bytes;
    // The size must match exactly, because the copy below runs to the end of the frame: length 4
    // needs 32 bytes.
    if (bytes.size() != kSetDataHead + length) {
        refuse(request, eInvalidMsgLength, "Data length does not match the request");
        return;
    }
    if (fw_u8(bytes, 27) != kNvWriteGuard) {
        refuse(request, eFailed, "Write guard missing");
        return;
    }
    // Last of the checks; nothing is written until all have passed, so a refused write leaves the
    // area unchanged.
    if (offset + length > userArea.size()) {
        refuse(request, eInvalidValue, "Outside the user area");
        return;
    }
    std::copy(bytes.begin() + kSetDataHead, bytes.end(), userArea.begin() + static_cast<long>(offset));
    reply(request, eSuccess);
}
