// What the reader threads do with each host-bound frame: responses go to the response queue,
// received messages and indications to the channel at the frame's source address.
#include <cstddef>
#include <cstring>
#include <iomanip>

#include "pt_data_frames.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_indications.h"
#include "pt_log.h"
#include "pt_responses.h"

namespace {

// LIN frames are copied to put the host clock in; any SLP payload fits.
constexpr size_t kUsbCopySize = 8192;

enum class eKind { response, tableAdd, ioctl, data, indication, unhandled };

eKind classify(uint16_t command)
{
    switch (command) {
    case cRespGeneral:
    case cOpenDevice:
    case cCloseDevice:
    case cOpenChannel:
    case cCloseChannel:
    case cOutboundData:
    case cSetValue:
    case cGetValue:
    case cTableRemoveEntry:
    case cTableClear:
    case cSetPin:
    case cGetString:
    case cSetData:
    case cGetData:
    case cSleepChannel:
    case cSetSleepMode:
    case cWakeOpenDevice:
    case cWakeOpenChannel:
    case cWakeChannelRelease:
    case cGetBoardInfo:
    case cResetBoard:
    case cJumpToFirmware:
    case cReflashBoard:
    case cWriteSerialNumber:
    case cUnprotectBootloader:
        return eKind::response;
    case cTableAddEntry: return eKind::tableAdd;
    case cIoctl: return eKind::ioctl;
    case cInboundData: return eKind::data;
    case cIndication: return eKind::indication;
    default: return eKind::unhandled;
    }
}

// A copy of a LIN frame with the firmware's timestamp replaced by the host clock by `stamp`.
const uint8_t* with_host_clock(cPassThruDevice& device, const uint8_t* frame, unsigned length,
                               void (*stamp)(uint8_t*, size_t, uint32_t), uint8_t (&copy)[kUsbCopySize])
{
    memcpy(copy, frame, length);
    uint32_t now;
    try {
        device.quarn_getTimestamp(now);
    } catch (const quarnErrorBase& error) {
        // The frame keeps the firmware's stamp: a clock file that fails must not end the reader.
        log_line("!! LIN frame keeps its firmware timestamp: '%s'", error.text);
        return copy;
    }
    stamp(copy, length, now);
    return copy;
}

} // namespace

void cPassThruDevice::process_frame(const void* frame, unsigned length)
{
    dispatch(static_cast<const uint8_t*>(frame), length, false);
}

void cPassThruDevice::process_frame_usb(const void* frame, unsigned length)
{
    dispatch(static_cast<const uint8_t*>(frame), length, true);
}

void cPassThruDevice::dispatch(const uint8_t* frame, unsigned length, bool usb)
{
    const std::optional<wireframe_header_t> header = decode_header(frame, length);
    if (!header) {
        unhandled_frame("Frame too short for its header", frame, length);
        return;
    }
    const uint16_t command = frame_command(*header);
    // LIN frames name their resource where main-link frames name the host.
    const cQuarnAddress source = usb ? header->host_address : header->device_address;
    switch (classify(command)) {
    case eKind::response:
    case eKind::tableAdd:
    case eKind::ioctl:
        dispatch_response(frame, length, *header, source);
        return;
    case eKind::data:
        dispatch_data(frame, length, source, usb);
        return;
    case eKind::indication:
        dispatch_indication(frame, length, *header, source, usb);
        return;
    case eKind::unhandled:
        unhandled_frame(usb ? "Unhandled command - usb" : "Unhandled command", frame, length);
        return;
    }
}

void cPassThruDevice::dispatch_response(const uint8_t* frame, unsigned length, const wireframe_header_t& header,
                                        cQuarnAddress source)
{
    const std::optional<sResponse> response = decode_response(frame, length);
    if (!response) {
        unhandled_frame("Response too short for its return code", frame, length);
        return;
    }
    if (complete_pending(frame, length, header, response->retval, source))
        respFifo.data_accept(frame, length);
}

bool cPassThruDevice::complete_pending(const uint8_t* frame, unsigned length, const wireframe_header_t& header,
                                       uint32_t retval, cQuarnAddress source)
{
    const uint16_t command = frame_command(header);
    if (command != cTableAddEntry && command != cIoctl)
        return true;
    if (retval != eSuccess)
        return true;
    // Copied and consumed under the lock, so that the next start cannot change what this reply
    // completes; the channel is called outside it.
    uint32_t kind;
    uint32_t msgId = 0;
    PASSTHRU_MSG msg;
    REPEAT_MSG_SETUP setup;
    {
        held_lock<Lock> pending(pendingLock);
        // The reply names the resource asked as its source on either link; the stored request
        // keeps the main link's host address, which the LIN link's copy of it does not carry.
        if (pendingTid == 0 || pendingRequest.command != command ||
            header.major_transaction_id != pendingTid ||
            source != cQuarnAddress(pendingRequest.device_address))
            return true;
        kind = pendingKind;
        if (command != (kind == pendingClearRx ? cIoctl : cTableAddEntry))
            return true;
        pendingTid = 0;
        if (kind == pendingPeriodic) {
            msgId = periodicMsgIDToAdd;
            msg = periodicMsgToAdd;
        } else if (kind == pendingRepeat) {
            msgId = repeatMsgIDToAdd;
            setup = repeatMsgSetupToAdd;
        }
        periodicMsgIDToAdd = 0;
        repeatMsgIDToAdd = 0;
    }
    const std::optional<uint32_t> handle = decode_table_handle_reply(frame, length);
    if (kind != pendingClearRx && !handle) {
        unhandled_frame("Table entry reply too short for its handle", frame, length);
        return false;
    }
    const bool found = with_channel(source, [&](cInboundSink& channel) {
        if (kind == pendingClearRx)
            channel.receive_queue_clear();
        else if (kind == pendingPeriodic)
            channel.quarn_add_to_periodic_list(msg, *handle, msgId);
        else if (kind == pendingRepeat)
            channel.quarn_add_to_repeatmsg_list(setup, *handle, msgId);
    });
    if (!found)
        unhandled_frame("Unknown source address", frame, length);
    return found;
}

void cPassThruDevice::dispatch_data(const uint8_t* frame, unsigned length, cQuarnAddress source, bool usb)
{
    // Checked once, on what the channel gets: the LIN copy when there is one.
    const uint8_t* received = frame;
    uint8_t copy[kUsbCopySize];
    if (usb)
        frame = with_host_clock(*this, frame, length, stamp_data_frame, copy);
    const j2534_struct_t* record = data_frame_record(frame, length);
    if (!record) {
        unhandled_frame(usb ? "Invalid InboundData length - usb" : "Invalid InboundData length", received, length);
        return;
    }
    if (!with_channel(source, [&](cInboundSink& channel) { channel.data_accept(*record); }))
        unhandled_frame(usb ? "Unknown source address USB LIN InboundData " : "Unknown source address", frame,
                        length);
}

void cPassThruDevice::dispatch_indication(const uint8_t* frame, unsigned length, const wireframe_header_t& header,
                                          cQuarnAddress source, bool usb)
{
    const std::optional<sIndication> fields = decode_indication(frame, length);
    if (!fields || length < indication_size(fields->code)) {
        unhandled_frame("Indication too short for its code", frame, length);
        return;
    }
    uint8_t copy[kUsbCopySize];
    if (usb) {
        log_line("Debug: sizeof(inbound_indication_t)=%d nBytes=%d", kIndicationSize, length);
        if (quarnDLL.debugEnabled)
            dbug_hexbytes(log_stream(), frame, length, length);
        frame = with_host_clock(*this, frame, length, stamp_indication, copy);
    }
    // The channel sees the indication before a waiter does: a write that ends on its confirmation
    // then finds the echo already queued.
    const auto& indication = *reinterpret_cast<const inbound_indication_t*>(frame);
    if (!with_channel(source, [&](cInboundSink& channel) { channel.indication_accept(indication); })) {
        unhandled_frame("cIndication - Unknown source address", frame, length);
        return;
    }
    const uint32_t code = fields->code;
    const bool unawaitedTxDone = code == iMsgTxDone && header.minor_transaction_id != 1;
    const bool canEvent = !usb && code >= kCanEventFirst && code <= kCanEventLast;
    if (!unawaitedTxDone && !canEvent)
        respFifo.data_accept(frame, length);
}

void cPassThruDevice::process_frame_analog(const void* record, unsigned length)
{
    const std::optional<sAnalogRecord> samples = decode_analog_record(static_cast<const uint8_t*>(record), length);
    if (!samples) {
        unhandled_frame("Analog record too short for its timestamp", record, length);
        return;
    }
    if (!with_channel(kAnalogAddress, [&](cInboundSink& channel) { channel.data_accept_analog(*samples); }))
        log_line("Unknown source address for analog");
}

void cPassThruDevice::unhandled_frame(const char* why, const void* frame, unsigned length) const
{
    if (!quarnDLL.debugEnabled)
        return;
    std::ostream& log = log_stream();
    dbug_hexbytes(log, frame, length, length);
    log << "!! ERROR UNHANDLED FRAME: " << why << '\n';
    // Only the fields the frame holds.
    const auto* bytes = static_cast<const uint8_t*>(frame);
    const std::optional<wireframe_header_t> header = decode_header(bytes, length);
    if (!header)
        return;
    const auto flags = log.flags();
    const char fill = log.fill('0');
    log << std::hex << "   maj_tID: $" << std::setw(4) << header->major_transaction_id << "   min_tID: $"
        << std::setw(4) << header->minor_transaction_id;
    if (const std::optional<sResponse> response = decode_response(bytes, length))
        log << "   retval:  " << response->retval;
    log << '\n';
    log.flags(flags);
    log.fill(fill);
}

void cPassThruDevice::print_debug_text(const void* text) const
{
    log_line("Device debug string: '%s'", static_cast<const char*>(text));
}

std::ostream& operator<<(std::ostream& os, const cPassThruDevice& device)
{
    os << "----\n";
    os << "Device: " << "Unknown address" << '\n';
    os << "  DeviceState " << device.state << '\n';
    os << "  Response FIFO has:\n" << device.respFifo;
    os << device.fifo;
    auto& channels = const_cast<map_threadsafe<cQuarnAddress, cInboundSink*>&>(device.channelsByAddress);
    held_lock<Lock> guard(channels);
    for (const auto& entry : channels)
        entry.second->dbug_dumpstate(os);
    return os;
}
