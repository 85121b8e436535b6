#include "pt_device.h"

#include <cstdlib>
#include <cstring>

#include <boost/format.hpp>

#include "pt_resource_requests.h"
#include "pt_device_requests.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_paths.h"
#include "pt_platform.h"
#include "pt_responses.h"

namespace {

constexpr quarn_address kDevice = kDeviceAddress;
constexpr quarn_address kLinBoard = kLinBoardAddress;
// The host clock is read as at most this many digits.
constexpr size_t kTimestampDigits = 20;

} // namespace

cPassThruDevice::cPassThruDevice(uint32_t deviceId_, DEVICE_MODE mode_, std::string devicePath)
    : fifo(this, *this),
      respFifo(this, cVFrameFIFO_wireframe::kCapacity, respFifoOverflow),
      path(std::move(devicePath)),
      adcBoardPresent(false),
      linBoardPresent(false),
      linEBoardPresent(false),
      pendingKind(pendingPeriodic),
      pendingTid(0),
      periodicMsgIDToAdd(0),
      periodicMsgToAdd{},
      repeatMsgIDToAdd(0),
      repeatMsgSetupToAdd{},
      state(this),
      mode(mode_),
      deviceId(deviceId_),
      vppPin(0),
      vppAddress(kNoAddress),
      gndPin(0),
      gndAddress(kNoAddress),
      transactionCounter(0),
      removing(false),
      pendingRequest{}
{
}

cPassThruDevice::~cPassThruDevice() { fifo.shutdown(); }

uint8_t cPassThruDevice::getTransactionID()
{
    uint8_t current = transactionCounter.load(std::memory_order_relaxed);
    uint8_t next;
    do
        next = current == 255 ? 1 : static_cast<uint8_t>(current + 1);
    while (!transactionCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

void cPassThruDevice::interrupt_exchange() { respFifo.interrupt_waits(); }

allocation_claim cPassThruDevice::claim(const sAllocationClaim& what)
{
    return allocation_claim(allocationLock, claims, claims.take(what));
}

wireframe_header_t cPassThruDevice::request_header(quarn_address to)
{
    wireframe_header_t header{};
    header.device_address = to;
    header.host_address = to.board == kLinBoard.board && to.addr == kLinBoard.addr ? kHostLinAddress
                                                                                    : kHostMainAddress;
    header.major_transaction_id = getTransactionID();
    return header;
}

size_t cPassThruDevice::quarn_request(void* frame, size_t length, void* response, size_t size,
                                      const char* waiting)
{
    held_lock<Lock> guard(requestLock);
    return exchange(frame, length, response, size, waiting);
}

size_t cPassThruDevice::exchange(void* frame, size_t length, void* response, size_t size, const char* waiting)
{
    // Nothing queued before the request is sent can answer it; dropping it here keeps
    // indications that nobody awaits from filling the queue.
    respFifo.data_clear();
    fifo.frame_send(frame, static_cast<unsigned>(length));
    uint8_t received[kBoardInfoResponseSize];
    const size_t wanted = std::min(size, sizeof received);
    const size_t got = respFifo.data_block_for_response(frame, received, wanted);
    // Zeroed first, so that nothing of an earlier frame shows through a short response.
    memset(response, 0, size);
    if (waiting)
        encode_text_response(static_cast<uint8_t*>(response), size, wireframe_header_t{}, 0, waiting);
    memcpy(response, received, got);
    return got;
}

size_t cPassThruDevice::request_with_pending(void* frame, size_t length, void* response, size_t size,
                                             const sPending& start)
{
    held_lock<Lock> guard(requestLock);
    {
        held_lock<Lock> pending(pendingLock);
        pendingKind = start.kind;
        if (start.msg) {
            periodicMsgIDToAdd = start.MsgID;
            periodicMsgToAdd = *start.msg;
        }
        if (start.setup) {
            repeatMsgIDToAdd = start.MsgID;
            repeatMsgSetupToAdd = *start.setup;
        }
        pendingRequest = decode_header(static_cast<const uint8_t*>(frame), length).value_or(wireframe_header_t{});
        pendingTid = pendingRequest.major_transaction_id;
    }
    // Whatever ends the wait, the slot must not outlive it: after the transaction counter wraps,
    // a later reply with the same identifier would complete a start that was never made.
    struct disarm {
        cPassThruDevice* device;
        ~disarm() { device->disarm_pending(); }
    } disarmer{this};
    return exchange(frame, length, response, size, nullptr);
}

void cPassThruDevice::disarm_pending()
{
    held_lock<Lock> pending(pendingLock);
    pendingTid = 0;
    periodicMsgIDToAdd = 0;
    repeatMsgIDToAdd = 0;
}

size_t cPassThruDevice::quarn_request_periodic(void* frame, size_t length, void* response, size_t size,
                                               const PASSTHRU_MSG& msg, uint32_t MsgID)
{
    return request_with_pending(frame, length, response, size, {pendingPeriodic, MsgID, &msg, nullptr});
}

size_t cPassThruDevice::quarn_request_repeat(void* frame, size_t length, void* response, size_t size,
                                             const REPEAT_MSG_SETUP& setup, uint32_t MsgID)
{
    return request_with_pending(frame, length, response, size, {pendingRepeat, MsgID, nullptr, &setup});
}

size_t cPassThruDevice::quarn_request_clear_rx(void* frame, size_t length, void* response, size_t size)
{
    return request_with_pending(frame, length, response, size, {pendingClearRx, 0, nullptr, nullptr});
}

void cPassThruDevice::require_success(const sDeviceResponse& response)
{
    if (response.retval() == eSuccess)
        return;
    // A response that carries a text of its own is read only as far as it was received;
    // otherwise the prefilled text names what was awaited.
    throw quarnError(this, reinterpret_cast<const resp_general_t*>(response.bytes),
                     response.length > kGeneralResponseSize ? response.length : response.size);
}

uint32_t cPassThruDevice::sDeviceResponse::retval() const { return decode_response(bytes, size)->retval; }

cPassThruDevice::sDeviceResponse cPassThruDevice::device_request(void* frame, size_t length, const char* waiting,
                                                                 size_t size)
{
    sDeviceResponse response;
    response.size = std::min(size, sizeof response.bytes);
    response.length = quarn_request(frame, length, response.bytes, response.size, waiting);
    return response;
}

cPassThruDevice::sDeviceResponse cPassThruDevice::bare_request(quarn_address to, uint16_t command,
                                                               const char* waiting, size_t size)
{
    wireframe_header_t header = request_header(to);
    header.command = command;
    uint8_t frame[kWireHeaderSize];
    return device_request(frame, encode_bare_request(frame, header), waiting, size);
}

void cPassThruDevice::open_with(uint16_t command, quarn_address to, const char* waiting)
{
    const sDeviceResponse response = bare_request(to, command, waiting);
    if (response.retval() == eVbattLoss)
        j2534_fail(ERR_FAILED, "No voltage on vehicle connector, connect cable or check circuit");
    require_success(response);
}

void cPassThruDevice::quarn_open() { open_with(cOpenDevice, kDevice, "Waiting for Open response"); }

void cPassThruDevice::quarn_reopen() { open_with(cWakeOpenDevice, kDevice, "Waiting for Reopen response"); }

void cPassThruDevice::quarn_open_usb() { open_with(cOpenDevice, kLinBoard, "Waiting for Open response"); }

void cPassThruDevice::quarn_close()
{
    require_success(bare_request(kDevice, cCloseDevice, "Waiting for close response"));
}

void cPassThruDevice::quarn_reset()
{
    require_success(bare_request(kLinBoard, cResetBoard, "Waiting for reset response"));
}

void cPassThruDevice::quarn_start_firmware()
{
    const sDeviceResponse response = bare_request(kLinBoard, cJumpToFirmware, "Waiting for start firmware response");
    // A board that already runs its firmware refuses the jump with eFailed.
    if (response.retval() != eFailed)
        require_success(response);
}

void cPassThruDevice::quarn_set_param(e_quarn_param param, uint32_t value)
{
    uint8_t frame[kSetValueSize];
    require_success(device_request(frame, encode_set_value(frame, request_header(kDevice), {param, value}),
                                   "Waiting for set value response"));
}

void cPassThruDevice::quarn_get_param(e_quarn_param param, uint32_t& value)
{
    uint8_t frame[kGetValueSize];
    const sDeviceResponse response = device_request(frame, encode_get_value(frame, request_header(kDevice), param),
                                                    "Waiting for get value response");
    if (response.retval() == eNotSupported)
        j2534_fail(ERR_NOT_SUPPORTED,
                   boost::format("Parameter %s not supported by this device") % static_cast<uint32_t>(param), this);
    require_success(response);
    value = require_reply(decode_value_reply(response.bytes, response.length), response);
}

void cPassThruDevice::quarn_getstring(uint32_t id, std::string& text)
{
    uint8_t frame[kGetStringSize];
    const sDeviceResponse response = device_request(frame, encode_get_string(frame, request_header(kDevice), id),
                                                    "Waiting for get string response");
    require_success(response);
    const sByteView reply = require_reply(decode_string_reply(response.bytes, response.length), response);
    text.assign(reinterpret_cast<const char*>(reply.data), reply.size);
}

void cPassThruDevice::quarn_pin_control(quarn_address address, bool attach, uint32_t pin, uint32_t extra)
{
    uint8_t frame[kPinControlSize];
    require_success(device_request(frame,
                                   encode_pin_control(frame, request_header(address), {attach ? 1u : 0u, pin, extra}),
                                   "Waiting for pin control response"));
}

void cPassThruDevice::quarn_pin_attach(quarn_address address, uint32_t pin) { quarn_pin_control(address, true, pin, 0); }

void cPassThruDevice::quarn_pin_detatch(quarn_address address, uint32_t pin)
{
    quarn_pin_control(address, false, pin, 0);
}

void cPassThruDevice::quarn_set_sleep_mode(quarn_address address, uint32_t value, uint32_t mode_)
{
    uint8_t frame[kSetSleepModeSize];
    require_success(device_request(frame, encode_set_sleep_mode(frame, request_header(address), {mode_, value}),
                                   "Waiting for set sleep mode response"));
}

void cPassThruDevice::quarn_set_nv(long offset, const void* data, uint32_t length)
{
    if (length > kSetNvMax)
        j2534_fail(ERR_FAILED, boost::format("At most %d bytes can be written at once") % kSetNvMax, this);
    uint8_t frame[kSetNvHead + kSetNvMax];
    const size_t frameLength = encode_set_nv(frame, sizeof frame, request_header(kDevice),
                                             static_cast<uint32_t>(offset), static_cast<const uint8_t*>(data), length);
    require_success(device_request(frame, frameLength, "Waiting for set nv response"));
}

void cPassThruDevice::quarn_get_nv(long offset, void* data, uint32_t length)
{
    if (length > kGetNvMax)
        j2534_fail(ERR_FAILED, boost::format("At most %d bytes can be read at once") % kGetNvMax, this);
    uint8_t frame[kGetNvSize];
    const sDeviceResponse response =
        device_request(frame, encode_get_nv(frame, request_header(kDevice), static_cast<uint32_t>(offset), length),
                       "Waiting for get nv response");
    require_success(response);
    const std::optional<sNvReply> reply = decode_nv_reply(response.bytes, response.length);
    if (!reply || response.length != kNvReplyHead + length || reply->Parameter != kUserDataArea ||
        reply->DataSize != length) {
        quarnError error(this);
        error.stream << "Invalid get nv response";
        throw quarnErrorBase(error);
    }
    if (length)
        memcpy(data, reply->data.data, length);
}

int cPassThruDevice::quarn_sync_clock()
{
    uint32_t now;
    quarn_getTimestamp(now);
    uint8_t frame[kSyncClockSize];
    return fifo.frame_send(frame, static_cast<unsigned>(encode_sync_clock(frame, request_header(kLinBoard), now)));
}

void cPassThruDevice::quarn_setvalue(e_ioctl_config parameter, uint32_t)
{
    j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, this);
}

void cPassThruDevice::quarn_getvalue(e_ioctl_config parameter, uint32_t&)
{
    j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, this);
}

void cPassThruDevice::quarn_getTimestamp(uint32_t& time)
{
    char text[kTimestampDigits + 1];
    char* end = nullptr;
    unsigned long value = 0;
    if (pt_platform::read_system_file(kTimestampFile, text, sizeof text))
        value = strtoul(text, &end, 0);
    // A file that cannot be read, or holds no number, gives no clock.
    if (end == nullptr || end == text)
        j2534_fail(ERR_FAILED, "Opening Timestamp file failed.", this);
    time = static_cast<uint32_t>(value) - 500;
}

void cPassThruDevice::quarn_get_configuration()
{
    const sDeviceResponse response =
        bare_request(kDevice, cGetBoardInfo, "Waiting for get config response", kBoardInfoResponseSize);
    require_success(response);
    const eLinNode linNode = quarn_lin_node_to_start(pt_platform::path_exists(kLinLinkPath),
                                                     pt_platform::path_exists(kLinELinkPath));
    sQuarnConfiguration configuration = quarn_read_board_report(
        this, response.bytes, response.length, linNode, quarnDLL.debugEnabled ? &log_stream() : nullptr);
    topologyList = std::move(configuration.topologyList);
    adcBoardPresent = configuration.adcBoardPresent;
    linBoardPresent = linNode == eLinNode::usbLIN;
    linEBoardPresent = linNode == eLinNode::usbLINe;
}

void cPassThruDevice::reply_too_short(const sDeviceResponse& response)
{
    quarnError error(this);
    error.stream << "Firmware response of " << response.length << " bytes is too short";
    throw quarnErrorBase(error);
}

void cPassThruState::setDeviceStateConnectionBroken()
{
    held_lock<DeviceStateLock> guard(*this);
    deviceState = DEVICE_CONNECTION_BROKEN;
    // No reader is joined here: this may run on a reader, and the others may wait for this lock.
    // They are joined on a caller's thread when the device is closed.
    owner->fifo.stop();
    owner->respFifo.shutdown();
    // A channel that can be read has its pins, and so its address.
    held_lock<Lock> channels(owner->channelsByAddress);
    for (const auto& entry : owner->channelsByAddress)
        entry.second->receive_queue_shutdown();
}

void cPassThruDevice::link_failed() { state.setDeviceStateConnectionBroken(); }

uint32_t cPassThruDevice::registered_id() const { return deviceId; }

bool cPassThruDevice::being_removed() const { return removing; }

void cPassThruDevice::connection_lost()
{
    if (quarnDLL.debugEnabled)
        log_stream() << *this;
    state.setDeviceStateConnectionBroken();
}
