// Requests to the device itself (address 0x00, 0xFE).
#include "fw_board_report.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_resource_requests.h"
#include "pt_device_requests.h"
#include "pt_responses.h"

namespace {

// A cGetData answer must fit one driver record.
constexpr size_t kGetDataMax = kInboundRecordData - kNvReplyHead;

} // namespace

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
        send_frame(request.frame.link, board_report_frame(answer_header(request), config), request.delay);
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
    const std::optional<uint32_t> id = request_fields(request, decode_get_value);
    const auto* param = id ? known_param(request, *id, deviceParams) : nullptr;
    if (param == nullptr)
        return;
    uint32_t value = param->second;
    if (param->first == paramTimestamp)
        value = now_us();
    else if (param->first == paramVVehicle && !vehicleVoltage)
        value = 0;
    answer(request, encoded(kValueReplySize, [&](uint8_t* frame) {
               return encode_value_reply(frame, answer_header(request), eSuccess, value);
           }));
}

void cFirmware::device_set_value(const sRequest& request)
{
    const std::optional<sSetValue> set = request_fields(request, decode_set_value);
    auto* param = set ? known_param(request, set->param, deviceParams) : nullptr;
    if (param == nullptr)
        return;
    param->second = set->value;
    reply(request, eSuccess);
}

void cFirmware::get_string(const sRequest& request)
{
    const std::optional<uint32_t> id = request_fields(request, decode_get_string);
    if (!id)
        return;
    const auto it = config.strings.find(*id);
    if (it == config.strings.end()) {
        refuse(request, eInvalidId, "Unknown string id");
        return;
    }
    // The text and its NUL must fit one driver record.
    const std::string& text = it->second;
    answer(request, encoded(kInboundRecordData, [&](uint8_t* frame) {
               return encode_string_reply(frame, kInboundRecordData, answer_header(request), eSuccess, text.c_str());
           }));
}

bool cFirmware::user_area_request(const sRequest& request, uint32_t area)
{
    if (area == kUserDataArea)
        return true;
    refuse(request, eInvalidValue, "Unknown data area");
    return false;
}

void cFirmware::get_data(const sRequest& request)
{
    const std::optional<sGetNv> read = request_fields(request, decode_get_nv);
    if (!read || !user_area_request(request, read->area))
        return;
    const uint64_t offset = read->offset, length = read->length;
    if (length > kGetDataMax) {
        refuse(request, eInvalidMsgLength, "At most " + std::to_string(kGetDataMax) + " bytes per read");
        return;
    }
    if (offset + length > userArea.size()) {
        refuse(request, eInvalidValue, "Outside the user area");
        return;
    }
    answer(request, encoded(kInboundRecordData, [&](uint8_t* frame) {
               return encode_nv_reply(frame, kInboundRecordData, answer_header(request), eSuccess,
                                      userArea.data() + offset, read->length);
           }));
}

void cFirmware::set_data(const sRequest& request)
{
    const std::optional<sSetNv> write = request_fields(request, decode_set_nv);
    if (!write || !user_area_request(request, write->area))
        return;
    const uint64_t offset = write->offset, length = write->length;
    if (write->data.size != length) {
        refuse(request, eInvalidMsgLength, "Data length does not match the request");
        return;
    }
    if (write->guard != kNvWriteGuard) {
        refuse(request, eFailed, "Write guard missing");
        return;
    }
    if (offset + length > userArea.size()) {
        refuse(request, eInvalidValue, "Outside the user area");
        return;
    }
    std::copy(write->data.data, write->data.data + write->data.size, userArea.begin() + static_cast<long>(offset));
    reply(request, eSuccess);
}
