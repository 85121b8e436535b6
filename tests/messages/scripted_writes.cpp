#include "scripted_writes.h"

#include <algorithm>
#include <iterator>

#include "fw_firmware.h"
#include "fw_frames.h"
#include "vf_simulator.h"
#include "wire_frames.h"

cScriptedWrites::cScriptedWrites(cVfSimulator& sim_, const sFirmwareConfig& config)
    : sim(sim_), inner(std::make_unique<cFirmware>(sim_, config))
{
}

cScriptedWrites::~cScriptedWrites() = default;

void cScriptedWrites::set_script(const sWriteScript& script_)
{
    std::lock_guard<std::mutex> guard(lock);
    script = script_;
}

std::vector<sOnBus> cScriptedWrites::bus() const
{
    std::lock_guard<std::mutex> guard(lock);
    return onBus;
}

void cScriptedWrites::stop() { inner->stop(); }

void cScriptedWrites::host_frame(cFirmwarePort& port, const sHostFrame& frame)
{
    if (!frame.has_header())
        return;
    if (frame.command() == cOutboundData) {
        record(frame);
    } else if (frame.command() == cTableAddEntry) {
        sim_bytes_t handle;
        {
            std::lock_guard<std::mutex> guard(lock);
            fw_append_u32(handle, nextHandle++);
        }
        port.send_frame(frame.link, reply_frame(frame, results_frame({}, eSuccess, handle)));
    } else {
        inner->host_frame(port, frame);
    }
}

void cScriptedWrites::link_opened(cFirmwarePort& port, eSimLink link) { inner->link_opened(port, link); }

void cScriptedWrites::link_closed(cFirmwarePort& port, eSimLink link) { inner->link_closed(port, link); }

void cScriptedWrites::send(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor,
                           const sim_bytes_t& frame, clock::time_point due)
{
    if (script.foreignFirst)
        sim.send_frame_at(eSimLink::main,
                          resource_frame(eSimLink::main, from, command, static_cast<uint16_t>(major ^ 0x80), minor, frame),
                          due);
    sim.send_frame_at(eSimLink::main, resource_frame(eSimLink::main, from, command, major, minor, frame), due);
}

void cScriptedWrites::refuse_full(cQuarnAddress from, uint16_t major, uint16_t minor, clock::time_point due)
{
    send(from, cOutboundData, major, static_cast<uint16_t>(minor + script.fullMinorShift),
         response_frame({}, eMsgDiscardedQueueFull), due);
}

void cScriptedWrites::record(const sHostFrame& frame)
{
    std::lock_guard<std::mutex> guard(lock);
    readAt = std::max(clock::now(), readAt + script.recordTime);
    const auto now = readAt;
    const cQuarnAddress from = frame.device_address();
    const uint16_t major = frame.major_transaction_id();
    const uint16_t minor = frame.minor_transaction_id();
    if (script.silent)
        return;
    if (major != write.major) {
        write = sWrite{};
        write.major = major;
        if (script.refuseNoFlowFilter) {
            send(from, cOutboundData, major, minor,
                 response_frame({}, eMsgDiscardedNoFlowFilter, "No flow control filter"), now);
            write.refused = true;
            return;
        }
    }
    if (write.refused)
        return;
    // The rest of a batch that found the queue full is not looked at. A held refusal goes out
    // behind the confirmations of all that was taken, which are due by the time the bus is free.
    if (write.full != 0) {
        if (write.held && minor == 1) {
            write.held = false;
            refuse_full(from, major, write.full, std::max(now, busFree));
        }
        if (minor != write.full)
            return;
        write.full = 0;
    }
    while (!pending.empty() && pending.front() <= now)
        pending.pop_front();
    const bool lateFull = minor == script.lateFullAt && !write.lateFull;
    if (pending.size() >= script.capacity || lateFull) {
        write.full = minor;
        write.lateFull = write.lateFull || lateFull;
        write.held = lateFull && minor != 1;
        if (!write.held)
            refuse_full(from, major, minor, lateFull ? std::max(now, busFree) : now + script.fullLate);
        return;
    }
    const auto at = std::max(now, busFree) + script.period;
    busFree = at;
    pending.push_back(at);
    if (minor == script.discardAt && !write.dropped) {
        write.dropped = true;
        send(from, cIndication, major, minor, indication_frame({}, {script.discardCode, 0}), at);
    } else if (script.transmit && !write.dropped) {
        const std::optional<sDataRecord> record = decode_data_frame(frame.bytes.data(), frame.bytes.size());
        onBus.push_back({major, minor, record ? bytes_of(record->data) : sim_bytes_t{}});
        send(from, cIndication, major, minor, indication_frame({}, {iMsgTxDone, 0}), at);
    }
    if (minor == 1)
        send(from, cOutboundData, major, script.queuedMinor, response_frame({}, eMsgQueued), now);
}
