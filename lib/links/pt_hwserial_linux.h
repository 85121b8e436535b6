// The raw transport of one device: its three device files, each with a self-pipe that wakes the
// link's reader. Only the link manager and its reader threads use it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include "pt_threadsafety.h"
#include <ostream>
#include <string>

#include "pt_wire.h"

class cRegisteredDevice;

// The reader of a link waits on the device file and on receiverFd() together; notify() wakes it.
// The byte is never taken out, so every later wait of that link returns at once.
class NotifyPipe {
public:
    // Throws a library error (ERR_FAILED) when the pipe cannot be created.
    NotifyPipe();
    virtual ~NotifyPipe();
    NotifyPipe(const NotifyPipe&) = delete;
    NotifyPipe& operator=(const NotifyPipe&) = delete;

    int receiverFd() const { return readFd; }
    // A full pipe already wakes the reader, so a byte that does not fit is not missed.
    void notify();

private:
    int readFd;
    int writeFd; // non-blocking
};

// One type per link, so that each link's pipe is its own member type; no content of their own.
class NotifyPipeAnalog : public NotifyPipe {};
class NotifyPipeUSB : public NotifyPipe {};

class cHardwareStream {
public:
    // How long a write may wait for a full device file to take its data.
    static constexpr std::chrono::milliseconds kWriteDeadline{2000};
    // The longest pause of a reader whose device file keeps failing.
    static constexpr std::chrono::milliseconds kMaxReadBackoff{100};

    // The device goes into the errors.
    explicit cHardwareStream(cRegisteredDevice* owner);
    // Closes any device file still held: by then no reader may use the stream.
    ~cHardwareStream();
    cHardwareStream(const cHardwareStream&) = delete;
    cHardwareStream& operator=(const cHardwareStream&) = delete;

    // Each throws "Failed to open " + path (ERR_FAILED) when the file cannot be opened.
    void startup(const std::string& path);
    void startup_analog(const std::string& path);
    // Also puts the tty into raw 2 Mbaud mode with hardware flow control.
    void startup_usb(const std::string& path);

    // Records read; 0 on a wake-up or when nothing could be read; -1 when the link is not open.
    int read_blocking(CAN_INBOUND_MSG* records, unsigned count);
    int read_blocking_analog(ADC_INDATA_STRUCT* records, unsigned count);
    // Bytes read; 0 on a wake-up or at end of file; -1 when the link is not open or the read failed.
    int read_blocking_usb(void* buffer, unsigned size);

    // Records taken by the driver (possibly fewer than count), 0 when it took none before the
    // deadline, -1 when the link is not open or the write failed.
    int write(const CAN_OUTBOUND_MSG* records, unsigned count);
    // Either the whole frame within the deadline, or -1: a frame that cannot be completed loses
    // the LIN link (its reader wakes and finds it gone), so nothing more follows a partial frame.
    int write_usb(const void* data, unsigned length);

    // Stopping a link: clears its open flag and wakes its reader; never blocks, so a reader may
    // stop its own link. The device file stays open until close_device of the link.
    void shutdown();
    void shutdown_analog();
    void shutdown_usb();

    // Closes the link's device file; called once its reader has been joined, so no reader can
    // still use the descriptor. Waits for a write in progress.
    void close_device();
    void close_device_analog();
    void close_device_usb();

private:
    struct sLink {
        explicit sLink(NotifyPipe& pipe_) : pipe(pipe_) {}

        NotifyPipe& pipe;
        int fd = -1;
        std::atomic<bool> open{false};
        bool started = false;
        // Held by writes and by the close, so no write reaches a closed or reused descriptor.
        Lock fileLock;
        // Consecutive failed reads; only the link's reader uses it.
        unsigned failures = 0;
        // The last read filled the caller's records, so more may be ready without a wait.
        bool filled = false;
    };
    enum class eWait { readable, woken, failed };

    void start(sLink& link, const std::string& path, const std::string& failText, bool terminal);
    eWait wait_readable(sLink& link);
    bool wait_writable(sLink& link, std::chrono::steady_clock::time_point deadline);
    void back_off(sLink& link);
    template <typename Record>
    int read_records(sLink& link, Record* records, unsigned count);
    void stop(sLink& link);
    void close_file(sLink& link);
    void lose_usb_link(unsigned written);
    void setup_terminal(int fd);

    cRegisteredDevice* owner;
    NotifyPipe notifyPipe;
    sLink mainLink;
    NotifyPipeAnalog notifyPipeAnalog;
    sLink analogLink;
    NotifyPipeUSB notifyPipeUSB;
    sLink usbLink;
    // Bytes of records and of the tty; readers and writers count at the same time.
    std::atomic<uint32_t> rxBytes{0};
    std::atomic<uint32_t> txBytes{0};

    friend std::ostream& operator<<(std::ostream& os, const cHardwareStream& stream);
};

std::ostream& operator<<(std::ostream& os, const cHardwareStream& stream);
