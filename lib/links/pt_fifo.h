// The link manager of one device: starts and stops its main, analog and LIN serial links with one
// reader thread each, routes outbound frames to their link and hands inbound frames to the
// device's dispatch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "pt_address.h"
#include "pt_frame_sink.h"
#include "pt_hwserial_linux.h"
#include "pt_reader_thread.h"
#include "pt_registered.h"
#include "pt_slp.h"
#include "pt_threadsafety.h"
#include "pt_wire.h"

class cFIFO {
public:
    static constexpr size_t kUsbTxBufferSize = 16384;
    static constexpr size_t kUsbRxBufferSize = 8192;

    // Errors name `owner`; what the readers read goes to `sink`.
    cFIFO(cRegisteredDevice* owner, cFrameSink& sink);
    // Stops and joins whatever still runs.
    ~cFIFO();
    cFIFO(const cFIFO&) = delete;
    cFIFO& operator=(const cFIFO&) = delete;

    // Open the link and start its reader; a file that cannot be opened or a reader that cannot
    // be started throws (7) and leaves the link stopped.
    int startup(std::string path);
    int startup_analog(std::string path);
    int startup_usb(std::string path);
    // Stop the link, join its reader and close its file; on a caller's thread only.
    void shutdown_usb();
    void shutdown_analog();
    void shutdown();
    // Clears every running flag and wakes the readers, without waiting for any: safe under the
    // connection-state lock and on a reader thread. The next shutdown joins them.
    void stop();

    // Frames to the LIN board's resources get the LIN host address in bytes 2-3, in place.
    int frame_send(void* frame, unsigned length);
    int msgs_send(const CAN_OUTBOUND_MSG* records, unsigned count);
    void frame_accept(const void* frame, unsigned length);
    void frame_accept_analog(const void* record, unsigned length);
    void frame_accept_usb(const void* frame, unsigned length);

    cRegisteredDevice* owner;
    cFrameSink& sink;
    cLineDisciplineSLP slp;
    cHardwareStream stream;
    std::atomic<bool> mainRunning;
    std::atomic<bool> analogRunning;
    std::atomic<bool> usbRunning;
    uint8_t usbTxBuffer[kUsbTxBufferSize] TS_GUARDED_BY(sendLock);
    cReaderThread mainThread;
    CAN_OUTBOUND_MSG outRecord TS_GUARDED_BY(sendLock);
    CAN_INBOUND_MSG inRecords[kRecordsPerRead];
    cReaderThread analogThread;
    ADC_INDATA_STRUCT analogRecords[kRecordsPerRead];
    cReaderThread usbThread;

private:
    static void upstream_main(cFIFO* fifo);
    static void upstream_analog(cFIFO* fifo);
    static void upstream_usb(cFIFO* fifo);

    // Starts `thread` on `body` once the link's file is open; undoes the open when it cannot.
    template <typename Close>
    void start_reader(std::atomic<bool>& running, cReaderThread& thread, void (*body)(cFIFO*),
                      const char* name, Close&& close);
    void join(cReaderThread& thread);

    // frame_send's outbound record and transmit buffer serve one frame at a time.
    Lock sendLock;
    // Starts, joins and closes run on callers' threads, one at a time (pt_threadsafety.h has
    // both in the lock order).
    Lock linkLock;

    friend std::ostream& operator<<(std::ostream& os, const cFIFO& fifo);
};

std::ostream& operator<<(std::ostream& os, const cFIFO& fifo);
