#include "pt_fifo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "pt_dll.h"
#include "pt_error.h"
#include "pt_frame_header.h"
#include "pt_log.h"

namespace {

bool is_usb_route(const wireframe_header_t& header)
{
    const cQuarnAddress to(header.device_address);
    return std::find(std::begin(usb_route_addresses), std::end(usb_route_addresses), to) !=
           std::end(usb_route_addresses);
}

// Clears the flag and reports whether this caller was the one that did.
bool clear(std::atomic<bool>& running) { return running.exchange(false); }

} // namespace

cFIFO::cFIFO(cRegisteredDevice* owner_, cFrameSink& sink_)
    : owner(owner_),
      sink(sink_),
      slp([this](const void* frame, unsigned length) { frame_accept_usb(frame, length); }),
      stream(owner_),
      mainRunning(false),
      analogRunning(false),
      usbRunning(false)
{
}

cFIFO::~cFIFO() { shutdown(); }

template <typename Close>
void cFIFO::start_reader(std::atomic<bool>& running, cReaderThread& thread, void (*body)(cFIFO*),
                         const char* name, Close&& close)
{
    running = true;
    try {
        thread.start([this, body] { body(this); });
    } catch (const std::system_error&) {
        running = false;
        close();
        quarnError error(owner);
        error.stream << "Failed to start " << name;
        throw quarnErrorBase(error);
    }
}

int cFIFO::startup(std::string path)
{
    held_lock<Lock> guard(linkLock);
    stream.startup(path);
    start_reader(mainRunning, mainThread, upstream_main, "upstream_main", [this] { stream.close_device(); });
    return 0;
}

int cFIFO::startup_analog(std::string path)
{
    held_lock<Lock> guard(linkLock);
    stream.startup_analog(path);
    start_reader(analogRunning, analogThread, upstream_analog, "upstream_analog",
                 [this] { stream.close_device_analog(); });
    return 0;
}

int cFIFO::startup_usb(std::string path)
{
    held_lock<Lock> guard(linkLock);
    stream.startup_usb(path);
    start_reader(usbRunning, usbThread, upstream_usb, "upstream_usb", [this] { stream.close_device_usb(); });
    return 0;
}

void cFIFO::stop()
{
    if (clear(usbRunning))
        stream.shutdown_usb();
    if (clear(analogRunning))
        stream.shutdown_analog();
    if (clear(mainRunning))
        stream.shutdown();
}

void cFIFO::join(cReaderThread& thread)
{
    // A reader never stops the links it would have to join: it only clears their flags.
    if (thread.joinable() && !thread.is_current())
        thread.join();
}

void cFIFO::shutdown_usb()
{
    held_lock<Lock> guard(linkLock);
    if (clear(usbRunning))
        stream.shutdown_usb();
    join(usbThread);
    stream.close_device_usb();
}

void cFIFO::shutdown_analog()
{
    held_lock<Lock> guard(linkLock);
    if (clear(analogRunning))
        stream.shutdown_analog();
    join(analogThread);
    stream.close_device_analog();
}

void cFIFO::shutdown()
{
    shutdown_usb();
    shutdown_analog();
    held_lock<Lock> guard(linkLock);
    if (clear(mainRunning))
        stream.shutdown();
    join(mainThread);
    stream.close_device();
}

int cFIFO::frame_send(void* frame, unsigned length)
{
    held_lock<Lock> guard(sendLock);
    const std::optional<wireframe_header_t> header = decode_header(static_cast<const uint8_t*>(frame), length);
    if (!header)
        return 0;
    if (is_usb_route(*header)) {
        if (!usbRunning || length > kUsbTxBufferSize - cLineDisciplineSLP::kHeaderSize)
            return 0;
        // The response wait compares the request in this form.
        wireframe_header_t onLin = *header;
        onLin.host_address = kHostLinAddress;
        encode_header(static_cast<uint8_t*>(frame), onLin);
        const unsigned encoded = slp.stream_encode(usbTxBuffer, frame, length);
        const int written = stream.write_usb(usbTxBuffer, encoded);
        if (written < static_cast<int>(encoded))
            log_line("   frame_send() USB write error - TODO");
        return written;
    }
    if (!mainRunning || length > sizeof outRecord.data)
        return 0;
    outRecord.length = length;
    memcpy(outRecord.data, frame, length);
    return stream.write(&outRecord, 1);
}

int cFIFO::msgs_send(const CAN_OUTBOUND_MSG* records, unsigned count) { return stream.write(records, count); }

void cFIFO::frame_accept(const void* frame, unsigned length)
{
    if (!mainRunning || length == 0)
        return;
    if (length > kInboundRecordData) {
        sink.unhandled_frame("Record longer than its buffer", frame, kInboundRecordData);
        return;
    }
    sink.process_frame(frame, length);
}

void cFIFO::frame_accept_analog(const void* record, unsigned length)
{
    if (!analogRunning || length == 0)
        return;
    if (length > kAnalogRecordData) {
        sink.unhandled_frame("Analog record longer than its buffer", record, kAnalogRecordData);
        return;
    }
    sink.process_frame_analog(record, length);
}

void cFIFO::frame_accept_usb(const void* frame, unsigned length)
{
    if (!usbRunning || length == 0)
        return;
    sink.process_frame_usb(frame, length);
}

namespace {

// What every reader does around its loop: the log lines, and a lost link marks the connection
// broken while any other failure only ends the reader.
template <typename Loop>
void run_reader(cFrameSink& sink, const char* name, Loop&& loop)
{
    log_line("Starting %s", name);
    try {
        loop();
    } catch (const quarnErrorDisconnect& error) {
        log_line("%s exiting due to disconnect: '%s'", name, error.text);
        sink.link_failed();
    } catch (const std::exception& error) {
        log_line("%s exiting with exception: '%s'", name, error.what());
    }
    log_line("Exiting %s", name);
}

// The loop of the two record links. A failed read there yields 0 and the reader reads on.
template <typename Record, typename Read, typename Accept>
void read_records(cRegisteredDevice* owner, const std::atomic<bool>& running, Record* records, Read&& read,
                  Accept&& accept)
{
    while (running) {
        const int n = read(records, static_cast<unsigned>(kRecordsPerRead));
        if (n == 0)
            continue;
        if (n < 0) {
            if (!running)
                return;
            throw quarnErrorDisconnect(owner);
        }
        const int count = std::min<int>(n, kRecordsPerRead);
        for (int i = 0; i < count; ++i)
            accept(records[i].data, records[i].length);
    }
}

} // namespace

void cFIFO::upstream_main(cFIFO* fifo)
{
    run_reader(fifo->sink, "upstream_main", [fifo] {
        read_records(
            fifo->owner, fifo->mainRunning, fifo->inRecords,
            [fifo](CAN_INBOUND_MSG* records, unsigned count) { return fifo->stream.read_blocking(records, count); },
            [fifo](const void* frame, unsigned length) { fifo->frame_accept(frame, length); });
    });
}

void cFIFO::upstream_analog(cFIFO* fifo)
{
    run_reader(fifo->sink, "upstream_analog", [fifo] {
        read_records(
            fifo->owner, fifo->analogRunning, fifo->analogRecords,
            [fifo](ADC_INDATA_STRUCT* records, unsigned count) {
                return fifo->stream.read_blocking_analog(records, count);
            },
            [fifo](const void* record, unsigned length) { fifo->frame_accept_analog(record, length); });
    });
}

void cFIFO::upstream_usb(cFIFO* fifo)
{
    run_reader(fifo->sink, "upstream_usb", [fifo] {
        uint8_t buffer[kUsbRxBufferSize];
        while (fifo->usbRunning) {
            const int n = fifo->stream.read_blocking_usb(buffer, sizeof buffer);
            if (n > 0) {
                fifo->slp.stream_accept(buffer, static_cast<unsigned>(n));
                continue;
            }
            // Whoever clears the flag owns the stop: after a normal shutdown this reader just
            // ends; otherwise the link is lost, and this reader stops it without joining itself.
            if (!clear(fifo->usbRunning))
                return;
            fifo->stream.shutdown_usb();
            log_line("   upstream_usb disconnect");
            throw quarnErrorDisconnect(fifo->owner);
        }
    });
}

std::ostream& operator<<(std::ostream& os, const cFIFO& fifo)
{
    const bool running = fifo.mainRunning;
    os << "  cFIFO is " << (running ? "running" : "not running") << '\n';
    if (running)
        os << "  Buffer to writer thread:\n" << fifo.stream;
    return os;
}
