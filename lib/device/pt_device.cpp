#include "pt_device.h"

#include <cstdlib>
#include <cstring>

#include <boost/format.hpp>

#include "pt_bytes.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_paths.h"
#include "pt_platform.h"

namespace {

constexpr quarn_address kDevice = kDeviceAddress;
constexpr quarn_address kLinBoard = kLinBoardAddress;
constexpr uint32_t DATA_USER_AREA = 1;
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

void cPassThruDevice::quarn_header(void* frame, quarn_address to, uint16_t command)
{
    wireframe_header_t header{};
    header.device_address = to;
    header.host_address = to.board == kLinBoard.board && to.addr == kLinBoard.addr ? kHostLinAddress
                                                                                    : kHostMainAddress;
    header.command = command;
    header.major_transaction_id = getTransactionID();
    memcpy(frame, &header, sizeof header);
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
    if (waiting && size > kRespTextOffset)
        strncpy(static_cast<char*>(response) + kRespTextOffset, waiting, size - kRespTextOffset - 1);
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
        memcpy(&pendingRequest, frame, sizeof pendingRequest);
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
                     response.length > kRespTextOffset ? response.length : response.size);
}

cPassThruDevice::sDeviceResponse cPassThruDevice::device_request(quarn_address to, uint16_t command,
                                                                 const void* payload, size_t payloadLength,
                                                                 const char* waiting, size_t size)
{
    uint8_t frame[kWireHeaderSize + kNvFrameHead + kSetNvMax];
    quarn_header(frame, to, command);
    if (payloadLength)
        memcpy(frame + kWireHeaderSize, payload, payloadLength);
    sDeviceResponse response;
    response.size = std::min(size, sizeof response.bytes);
    response.length = quarn_request(frame, kWireHeaderSize + payloadLength, response.bytes, response.size, waiting);
    return response;
}

void cPassThruDevice::open_with(uint16_t command, quarn_address to, const char* waiting)
{
    const sDeviceResponse response = device_request(to, command, nullptr, 0, waiting);
    if (response.retval() == eVbattLoss)
        j2534_fail(ERR_FAILED, "No voltage on vehicle connector, connect cable or check circuit");
    require_success(response);
}

void cPassThruDevice::quarn_open() { open_with(cOpenDevice, kDevice, "Waiting for Open response"); }

void cPassThruDevice::quarn_reopen() { open_with(cWakeOpenDevice, kDevice, "Waiting for Reopen response"); }

void cPassThruDevice::quarn_open_usb() { open_with(cOpenDevice, kLinBoard, "Waiting for Open response"); }

void cPassThruDevice::quarn_close()
{
    require_success(device_request(kDevice, cCloseDevice, nullptr, 0, "Waiting for close response"));
}

void cPassThruDevice::quarn_reset()
{
    require_success(device_request(kLinBoard, cResetBoard, nullptr, 0, "Waiting for reset response"));
}

void cPassThruDevice::quarn_start_firmware()
{
    const sDeviceResponse response =
        device_request(kLinBoard, cJumpToFirmware, nullptr, 0, "Waiting for start firmware response");
    // A board that already runs its firmware refuses the jump with eFailed.
    if (response.retval() != eFailed)
        require_success(response);
}

void cPassThruDevice::quarn_set_param(e_quarn_param param, uint32_t value)
{
    uint8_t payload[8];
    write_u32(payload, param);
    write_u32(payload + 4, value);
    require_success(device_request(kDevice, cSetValue, payload, sizeof payload, "Waiting for set value response"));
}

void cPassThruDevice::quarn_get_param(e_quarn_param param, uint32_t& value)
{
    uint8_t payload[4];
    write_u32(payload, param);
    const sDeviceResponse response =
        device_request(kDevice, cGetValue, payload, sizeof payload, "Waiting for get value response");
    if (response.retval() == eNotSupported)
        j2534_fail(ERR_NOT_SUPPORTED,
                   boost::format("Parameter %s not supported by this device") % static_cast<uint32_t>(param), this);
    require_success(response);
    require_length(response, kRespValueOffset + sizeof value);
    value = read_u32(response.bytes + kRespValueOffset);
}

void cPassThruDevice::quarn_getstring(uint32_t id, std::string& text)
{
    uint8_t payload[4];
    write_u32(payload, id);
    const sDeviceResponse response =
        device_request(kDevice, cGetString, payload, sizeof payload, "Waiting for get string response");
    require_success(response);
    require_length(response, kRespValueOffset);
    const char* start = reinterpret_cast<const char*>(response.bytes) + kRespValueOffset;
    text.assign(start, strnlen(start, response.length - kRespValueOffset));
}

void cPassThruDevice::quarn_pin_control(quarn_address address, bool attach, uint32_t pin, uint32_t extra)
{
    uint8_t payload[12];
    write_u32(payload, attach ? 1 : 0);
    write_u32(payload + 4, pin);
    write_u32(payload + 8, extra);
    require_success(device_request(address, cSetPin, payload, sizeof payload, "Waiting for pin control response"));
}

void cPassThruDevice::quarn_pin_attach(quarn_address address, uint32_t pin) { quarn_pin_control(address, true, pin, 0); }

void cPassThruDevice::quarn_pin_detatch(quarn_address address, uint32_t pin)
{
    quarn_pin_control(address, false, pin, 0);
}

void cPassThruDevice::quarn_set_sleep_mode(quarn_address address, uint32_t value, uint32_t mode_)
{
    uint8_t payload[48] = {};
    write_u32(payload, mode_);
    write_u32(payload + 4, value);
    require_success(
        device_request(address, cSetSleepMode, payload, sizeof payload, "Waiting for set sleep mode response"));
}

void cPassThruDevice::quarn_set_nv(long offset, const void* data, uint32_t length)
{
    if (length > kSetNvMax)
        j2534_fail(ERR_FAILED, boost::format("At most %d bytes can be written at once") % kSetNvMax, this);
    uint8_t payload[kNvFrameHead + kSetNvMax] = {};
    write_u32(payload, DATA_USER_AREA);
    write_u32(payload + 4, static_cast<uint32_t>(offset));
    write_u32(payload + 8, length);
    payload[kNvFrameHead - 1] = kNvWriteGuard;
    if (length)
        memcpy(payload + kNvFrameHead, data, length);
    require_success(
        device_request(kDevice, cSetData, payload, kNvFrameHead + length, "Waiting for set nv response"));
}

void cPassThruDevice::quarn_get_nv(long offset, void* data, uint32_t length)
{
    if (length > kGetNvMax)
        j2534_fail(ERR_FAILED, boost::format("At most %d bytes can be read at once") % kGetNvMax, this);
    uint8_t payload[12];
    write_u32(payload, DATA_USER_AREA);
    write_u32(payload + 4, static_cast<uint32_t>(offset));
    write_u32(payload + 8, length);
    const sDeviceResponse response =
        device_request(kDevice, cGetData, payload, sizeof payload, "Waiting for get nv response");
    require_success(response);
    const uint8_t* reply = response.bytes;
    if (response.length != offsetof(get_data_resp_t, data) + length ||
        read_u32(reply + offsetof(get_data_resp_t, Parameter)) != DATA_USER_AREA ||
        read_u32(reply + offsetof(get_data_resp_t, DataSize)) != length) {
        quarnError error(this);
        error.stream << "Invalid get nv response";
        throw quarnErrorBase(error);
    }
    if (length)
        memcpy(data, reply + offsetof(get_data_resp_t, data), length);
}

int cPassThruDevice::quarn_sync_clock()
{
    uint32_t now;
    quarn_getTimestamp(now);
    uint8_t frame[20] = {};
    quarn_header(frame, kLinBoard, cSyncClock);
    write_u32(frame + kWireHeaderSize, now);
    return fifo.frame_send(frame, sizeof frame);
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
    const sDeviceResponse response = device_request(kDevice, cGetBoardInfo, nullptr, 0,
                                                    "Waiting for get config response", kBoardInfoResponseSize);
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

void cPassThruDevice::require_length(const sDeviceResponse& response, size_t length)
{
    if (response.length >= length)
        return;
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
