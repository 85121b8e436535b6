#include "pt_hwserial_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_platform.h"

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// poll() retried across signals.
int poll_retrying(pollfd* fds, nfds_t count, int timeoutMs)
{
    int ready;
    do
        ready = ::poll(fds, count, timeoutMs);
    while (ready < 0 && (errno == EINTR || errno == EAGAIN));
    return ready;
}

bool transient(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

NotifyPipe::NotifyPipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        quarnError error(nullptr);
        error.stream << "Failed to create a wake-up pipe: " << strerror(errno);
        throw quarnErrorBase(error);
    }
    readFd = fds[0];
    writeFd = fds[1];
    ::fcntl(writeFd, F_SETFL, ::fcntl(writeFd, F_GETFL) | O_NONBLOCK);
}

NotifyPipe::~NotifyPipe()
{
    ::close(readFd);
    ::close(writeFd);
}

void NotifyPipe::notify()
{
    const char byte = 1;
    ssize_t n;
    do
        n = ::write(writeFd, &byte, 1);
    while (n < 0 && errno == EINTR);
}

cHardwareStream::cHardwareStream(cRegisteredDevice* owner_)
    : owner(owner_), mainLink(notifyPipe), analogLink(notifyPipeAnalog), usbLink(notifyPipeUSB)
{
}

cHardwareStream::~cHardwareStream()
{
    close_file(usbLink);
    close_file(analogLink);
    close_file(mainLink);
}

void cHardwareStream::start(sLink& link, const std::string& path, const std::string& failText, bool terminal)
{
    // A link is started once in the life of a stream: its pipe stays signalled after a stop.
    if (link.started) {
        quarnError error(owner);
        error.stream << failText << path;
        throw quarnErrorBase(error);
    }
    const int fd = pt_platform::open_device(path);
    if (fd < 0) {
        quarnError error(owner);
        error.stream << failText << path;
        throw quarnErrorBase(error);
    }
    if (terminal)
        setup_terminal(fd);
    link.started = true;
    link.fd = fd;
    link.open = true;
}

void cHardwareStream::startup(const std::string& path)
{
    start(mainLink, path, "Failed to open ", false);
    log_line("Opened %s", path);
}

void cHardwareStream::startup_analog(const std::string& path)
{
    start(analogLink, path, "Failed to open /dev/vf_analog5 ", false);
    log_line("Opened %s", path);
}

void cHardwareStream::startup_usb(const std::string& path)
{
    start(usbLink, path, "Failed to open ", true);
}

void cHardwareStream::setup_terminal(int fd)
{
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfsetispeed(&settings, B2000000);
    ::cfsetospeed(&settings, B2000000);
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~OPOST;
    settings.c_cflag &= ~(CSIZE | PARENB);
    settings.c_cflag |= CS8 | CRTSCTS;
    settings.c_lflag &= ~(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    settings.c_cc[VTIME] = 1;
    settings.c_cc[VMIN] = 1;
    ::tcsetattr(fd, TCSANOW, &settings);
    // A pseudo-terminal has no modem lines; the results are not examined.
    int lines = 0;
    ::ioctl(fd, TIOCMGET, &lines);
    lines |= TIOCM_DTR;
    ::ioctl(fd, TIOCMSET, &lines);
}

// poll, not select: the caller's process may hold descriptors above FD_SETSIZE.
cHardwareStream::eWait cHardwareStream::wait_readable(sLink& link)
{
    pollfd fds[2] = {{link.fd, POLLIN, 0}, {link.pipe.receiverFd(), POLLIN, 0}};
    if (poll_retrying(fds, 2, -1) <= 0)
        return eWait::failed;
    if (fds[1].revents != 0)
        return eWait::woken;
    return eWait::readable;
}

bool cHardwareStream::wait_writable(sLink& link, std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2] = {{link.fd, POLLOUT, 0}, {link.pipe.receiverFd(), POLLIN, 0}};
    const int ready = poll_retrying(fds, 2, remaining_ms(deadline));
    return ready > 0 && fds[1].revents == 0 && (fds[0].revents & POLLOUT) != 0;
}

// A device file that keeps failing must not spin its reader; the pause ends at once on a stop.
void cHardwareStream::back_off(sLink& link)
{
    const auto pause =
        std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1u << std::min(link.failures, 7u)), kMaxReadBackoff);
    ++link.failures;
    pollfd wake{link.pipe.receiverFd(), POLLIN, 0};
    poll_retrying(&wake, 1, static_cast<int>(pause.count()));
}

template <typename Record>
int cHardwareStream::read_records(sLink& link, Record* records, unsigned count)
{
    for (;;) {
        if (!link.open)
            return -1;
        switch (link.filled ? eWait::readable : wait_readable(link)) {
        case eWait::woken:
            return 0;
        case eWait::failed:
            back_off(link);
            return 0;
        case eWait::readable:
            break;
        }
        const int n = pt_platform::read_records(link.fd, records, count);
        link.filled = n > 0 && static_cast<unsigned>(n) >= count;
        if (n > 0) {
            link.failures = 0;
            const unsigned taken = std::min(static_cast<unsigned>(n), count);
            rxBytes.fetch_add(static_cast<uint32_t>(taken * sizeof(Record)), std::memory_order_relaxed);
            return static_cast<int>(taken);
        }
        if (n < 0 && transient(errno))
            continue;
        log_line("Timed out without getting a frame");
        back_off(link);
        return 0;
    }
}

int cHardwareStream::read_blocking(CAN_INBOUND_MSG* records, unsigned count)
{
    return read_records(mainLink, records, count);
}

int cHardwareStream::read_blocking_analog(ADC_INDATA_STRUCT* records, unsigned count)
{
    return read_records(analogLink, records, count);
}

int cHardwareStream::read_blocking_usb(void* buffer, unsigned size)
{
    for (;;) {
        if (!usbLink.open)
            return -1;
        switch (wait_readable(usbLink)) {
        case eWait::woken:
            return 0;
        case eWait::failed:
            return -1;
        case eWait::readable:
            break;
        }
        const ssize_t n = pt_platform::read_bytes(usbLink.fd, buffer, size);
        if (n > 0) {
            rxBytes.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
            return static_cast<int>(n);
        }
        if (n < 0 && transient(errno))
            continue;
        log_line("read_usb() - read error %d bytes - errno %d", n, errno);
        return static_cast<int>(n);
    }
}

int cHardwareStream::write(const CAN_OUTBOUND_MSG* records, unsigned count)
{
    held_lock<Lock> guard(mainLink.fileLock);
    const auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    for (;;) {
        if (!mainLink.open)
            return -1;
        int n = pt_platform::write_records(mainLink.fd, records, count);
        const int error = errno;
        if (n > 0) {
            n = static_cast<int>(std::min(static_cast<unsigned>(n), count));
            txBytes.fetch_add(static_cast<uint32_t>(n * sizeof(CAN_OUTBOUND_MSG)), std::memory_order_relaxed);
            return n;
        }
        if (n == 0) {
            log_line("TX timed out");
            return 0;
        }
        if (error == EINTR)
            continue;
        if (!transient(error)) {
            log_line("Write error");
            return -1;
        }
        // The driver has no room yet: wait for it until the deadline.
        if (wait_writable(mainLink, deadline))
            continue;
        log_line("TX timed out");
        return mainLink.open ? 0 : -1;
    }
}

int cHardwareStream::write_usb(const void* data, unsigned length)
{
    held_lock<Lock> guard(usbLink.fileLock);
    if (!usbLink.open)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    unsigned written = 0;
    while (written < length) {
        const ssize_t n = pt_platform::write_bytes(usbLink.fd, bytes + written, length - written);
        const int error = errno;
        if (n > 0) {
            written += static_cast<unsigned>(n);
            continue;
        }
        if (n < 0 && error == EINTR)
            continue;
        if ((n == 0 || transient(error)) && wait_writable(usbLink, deadline))
            continue;
        lose_usb_link(written);
        return -1;
    }
    txBytes.fetch_add(length, std::memory_order_relaxed);
    return static_cast<int>(length);
}

// Whatever part of the frame the tty still holds is dropped; a part already on the wire would
// swallow the start of the next frame, so the link takes no further frame.
void cHardwareStream::lose_usb_link(unsigned written)
{
    if (written > 0)
        ::tcflush(usbLink.fd, TCOFLUSH);
    log_line("write_usb() - frame not completed, %u bytes written - errno %d", written, errno);
    stop(usbLink);
}

void cHardwareStream::stop(sLink& link)
{
    link.open = false;
    link.pipe.notify();
}

void cHardwareStream::shutdown()
{
    stop(mainLink);
}

void cHardwareStream::shutdown_analog()
{
    stop(analogLink);
}

void cHardwareStream::shutdown_usb()
{
    stop(usbLink);
}

void cHardwareStream::close_file(sLink& link)
{
    held_lock<Lock> guard(link.fileLock);
    if (link.fd < 0)
        return;
    stop(link);
    pt_platform::close_device(link.fd);
    link.fd = -1;
}

void cHardwareStream::close_device()
{
    close_file(mainLink);
}

void cHardwareStream::close_device_analog()
{
    close_file(analogLink);
}

void cHardwareStream::close_device_usb()
{
    close_file(usbLink);
}

std::ostream& operator<<(std::ostream& os, const cHardwareStream& stream)
{
    char line[96];
    snprintf(line, sizeof line, "    Total bytes: %d TX / %d RX", static_cast<int>(stream.txBytes.load()),
             static_cast<int>(stream.rxBytes.load()));
    return os << "  Serial port has seen:\n" << line << '\n';
}
