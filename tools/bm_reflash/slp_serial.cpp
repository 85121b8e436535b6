#include "slp_serial.h"

#include "bm_records.h"
#include "slp_frame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Higher values add output: above 4 the frames sent and the replies received, above 6 the
// receiver's bytes and transitions, above 8 the calls and timestamps of the waiting loops.
int Verbose = 0;

namespace {

enum slp_state_t { IDLE, FRAMEHUNT, SYNC1, SYNC2, SYNC3, RXDATA, CS1 };
const char* const slp_state_names[] = {"IDLE", "FRAMEHUNT", "SYNC1", "SYNC2", "SYNC3", "RXDATA", "CS1"};

constexpr unsigned READ_BUFFER_SIZE = 1024;
constexpr unsigned RX_QUEUE_SLOTS = 5;
// Tighter than the limit in SYNC3: while hunting, a header announcing 512 bytes is passed over.
constexpr uint16_t FRAMEHUNT_MAX_LENGTH = SLP_MAX_PAYLOAD - 1;
// A board that never stops talking must not keep the set-up from finishing.
constexpr uint32_t DRAIN_MS = 100;
// Bounds the wait for room in the port's output buffer, per frame.
constexpr uint32_t WRITE_TIMEOUT_MS = 1000;

struct rx_slot {
    // Including the header length keeps a frame without payload, stored as 4, distinct from a free
    // slot.
    uint32_t length;  // 0 = free, else payload length + header length
    uint8_t frame[SLP_HEADER_LEN + SLP_MAX_PAYLOAD];
};

slp_state_t slp_state = IDLE;
uint8_t ReadBuffer[READ_BUFFER_SIZE];
// Bytes of ReadBuffer not yet parsed, starting at read_cursor. They survive a return on a full
// queue and are parsed first on the next call.
unsigned InDataCount = 0;
const uint8_t* read_cursor = ReadBuffer;
// Payload bytes still to come for the current frame.
unsigned OutDataCount = 0;
uint8_t* write_cursor = nullptr;
uint16_t RunningChecksum = 0;
uint8_t MsgChecksum = 0;
rx_slot rx_queue[RX_QUEUE_SLOTS];
// Slot being filled. Frames are taken out at tail, so head equal to tail means empty if that
// slot's length is 0 and full otherwise.
unsigned head = 0;
unsigned tail = 0;
// Not reset by slp_init, so numbering continues when the link is initialised again.
uint16_t LastSequenceNumber = 0;

void trace(const char* transition)
{
    if (Verbose > 6)
        printf("%s IDC=%d; ODC=%d\n", transition, InDataCount, OutDataCount);
}

// Drops every queued frame but leaves the parser state and the pending input alone; slp_init
// resets those itself.
void reset_queue()
{
    for (rx_slot& slot : rx_queue)
        slot.length = 0;
    head = 0;
    tail = 0;
    write_cursor = rx_queue[0].frame + SLP_HEADER_LEN;
}

// Needs InDataCount above 0, since the unsigned count would wrap. The loops in receive and RXDATA
// check this before each call.
uint8_t next_byte()
{
    --InDataCount;
    return *read_cursor++;
}

// The slot's header bytes as they stand, complete or not.
slp_header_t header_of(const uint8_t* header) { return *decode_slp_header(header, SLP_HEADER_LEN); }

void begin_payload(const uint8_t* header)
{
    OutDataCount = header_of(header).length;
    RunningChecksum = 0;
    for (unsigned i = 0; i < SLP_HEADER_LEN; ++i)
        RunningChecksum = static_cast<uint16_t>(RunningChecksum + header[i]);
    write_cursor = rx_queue[head].frame + SLP_HEADER_LEN;
    slp_state = RXDATA;
}

// Consumes pending input for the frame being received; returns false when
// process_rx_data has to stop because the queue has no free slot.
bool rx_step()
{
    uint8_t* header = rx_queue[head].frame;
    switch (slp_state) {
    case IDLE:
        header[0] = next_byte();
        trace("IDLE->SYNC1:");
        slp_state = SYNC1;
        return true;
    case SYNC1:
        header[1] = next_byte();
        trace("SYNC1->SYNC2:");
        slp_state = SYNC2;
        return true;
    case SYNC2:
        header[2] = next_byte();
        trace("SYNC2->SYNC3:");
        slp_state = SYNC3;
        return true;
    case SYNC3:
        header[3] = next_byte();
        if (slp_header_t h = header_of(header); !slp_header_matches(h.length, h.check)) {
            puts("process_rx: Invalid header");
            trace("SYNC3->FRAMEHUNT: header error;");
            slp_state = FRAMEHUNT;
        } else if (h.length > SLP_MAX_PAYLOAD) {
            printf("process_rx: Invalid msg length: MAX length=%d; msg length=%d\n",
                   SLP_MAX_PAYLOAD, h.length);
            trace("SYNC3->FRAMEHUNT: length error;");
            slp_state = FRAMEHUNT;
        } else {
            begin_payload(header);
        }
        return true;
    case FRAMEHUNT: {
        std::memmove(header, header + 1, SLP_HEADER_LEN - 1);
        header[SLP_HEADER_LEN - 1] = next_byte();
        slp_header_t h = header_of(header);
        printf("FRAMEHUNT: length=%04x; hCheck=%04x\n", h.length, h.check);
        if (slp_header_matches(h.length, h.check) && h.length <= FRAMEHUNT_MAX_LENGTH) {
            begin_payload(header);
            printf("FRAMEHUNT->RXDATA: IDC=%d; ODC=%d\n", InDataCount, OutDataCount);
        }
        return true;
    }
    case RXDATA:
        while (InDataCount > 0 && OutDataCount > 0) {
            if (Verbose > 6)
                printf("RXDATA: got %02x; IDC=%d; ODC=%d\n", *read_cursor, InDataCount, OutDataCount);
            uint8_t byte = next_byte();
            *write_cursor++ = byte;
            RunningChecksum = static_cast<uint16_t>(RunningChecksum + byte);
            --OutDataCount;
        }
        break;
    case CS1: {
        MsgChecksum = next_byte();
        uint16_t expected = static_cast<uint16_t>(~RunningChecksum);
        if (MsgChecksum != (expected & 0xFF)) {
            printf("\a\n***ERROR*** process_rx_data: Invalid Checksum Got %04x, Expected %04x\n",
                   MsgChecksum, expected);
            slp_state = FRAMEHUNT;
            return true;
        }
        slp_state = IDLE;
        rx_queue[head].length = header_of(header).length + SLP_HEADER_LEN;
        head = (head + 1) % RX_QUEUE_SLOTS;
        if (rx_queue[head].length == 0)
            return true;
        if (head == tail)
            return false;
        // Cannot follow from the queue operations; start over rather than stop.
        puts("\a\n***ERROR*** process_rx_data: queue is messed up!");
        reset_queue();
        return true;
    }
    }
    // Reached from RXDATA only: a frame with no payload goes on at once.
    if (OutDataCount == 0) {
        trace("RXDATA->CS1:");
        slp_state = CS1;
    }
    return true;
}

// Waits until the port has input or `ms` have passed; the deadlines of the
// callers decide what a wait means.
void wait_for_input(int fd, uint32_t ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(ms)) > 0 && !(p.revents & POLLIN)) {
        // A hung-up port reports at once; do not spin on it.
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Writes all of `bytes` or fails once the frame's deadline has passed.
bool write_piece(int fd, const uint8_t* bytes, unsigned count, uint32_t started)
{
    // The port is non-blocking, so a write may take part of the piece or fail with EAGAIN; the
    // latter waits for room within what is left of the deadline.
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<unsigned>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0 || errno != EAGAIN)
            return false;
        uint32_t elapsed = GetTickCount() - started;
        if (elapsed >= WRITE_TIMEOUT_MS)
            return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(WRITE_TIMEOUT_MS - elapsed));
    }
    return true;
}

void drain(int fd)
{
    uint8_t scrap[64];
    uint32_t started = GetTickCount();
    while (read(fd, scrap, sizeof scrap) > 0 && GetTickCount() - started < DRAIN_MS) {
    }
}

bool set_up_terminal(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) < 0)
        return false;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    // CSIZE is a mask over the size bits and has to be cleared before CS8 is set.
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE);
    tio.c_cflag |= CS8;
    // Without ICANON bytes can be read before a newline arrives, and without ISIG a payload byte
    // such as 03 raises no signal.
    tio.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHONL | IEXTEN);
    // Frames are binary: no byte may be translated, swallowed as flow
    // control or expanded on its way in or out.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK |
                     INPCK | IUCLC);
    tio.c_oflag &= ~OPOST;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // An XOFF taken while the port still obeyed flow control leaves output
    // stopped, with no XON to come once IXON is off. The kernel's look-ahead
    // at full input acts on XOFF without the settings' lock, so it may do so
    // even after the change: the input flush waits it out and drops what it
    // would look at, then output is restarted.
    return tcflush(fd, TCIFLUSH) == 0 && tcflow(fd, TCOOFF) == 0 && tcflow(fd, TCOON) == 0;
}

}  // namespace

// The caller owns the returned descriptor; failures after the open close it here, once errno has
// been printed, because close may change errno.
int slp_open_port(const char* port)
{
    int fd = open(port, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        printf("**ERROR** Opening '%s': %s\n", port, strerror(errno));
        return -1;
    }
    int discipline = N_TTY;
    if (ioctl(fd, TIOCSETD, &discipline) < 0) {
        printf("**ERROR** Setting line discipline: %s\n", strerror(errno));
        close(fd);
        return -1;
    }
    if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0 || !set_up_terminal(fd)) {
        printf("**ERROR** Setting up '%s': %s\n", port, strerror(errno));
        close(fd);
        return -1;
    }
    slp_init(fd);
    return fd;
}

void slp_init(int fd)
{
    slp_state = IDLE;
    InDataCount = 0;
    read_cursor = ReadBuffer;
    OutDataCount = 0;
    reset_queue();
    // Relies on a non-blocking descriptor: the read on an empty port then fails and ends the
    // drain.
    drain(fd);
}

void dump_msg(const uint8_t* bytes, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        printf(" %02x", bytes[i]);
    printf("\n");
}

void slp_dump_state()
{
    puts("Variables:");
    printf("slp_state=%d:%s; InDataCount=%d; OutDataCount=%d\n", slp_state, slp_state_names[slp_state],
           InDataCount, OutDataCount);
    printf("rx_queue: head=%d; tail=%d\n", head, tail);
    puts("Buffers:");
    for (unsigned i = 0; i < RX_QUEUE_SLOTS; ++i)
        printf("Buffer %d: length=%d\n", i, rx_queue[i].length);
}

// Wraps after about 49.7 days. Callers subtract in uint32_t, which stays right across the wrap:
// 0x10 - 0xfffffff0 gives 32 ms.
uint32_t GetTickCount()
{
    // Monotonic: a change of the time of day must not cut a wait short.
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

// Returns the bytes put on the wire, 5 more than the payload, or 0 on failure, when part of the
// frame may already have gone out. A 4-byte payload makes 9 bytes, sent as 4, 4 and 1.
unsigned WriteMsg(int fd, const uint8_t* payload, unsigned length)
{
    if (length > SLP_MAX_PAYLOAD) {
        puts("***ERROR*** WriteData: SLP packet too long");
        return 0;
    }
    uint8_t frame[SLP_MAX_FRAME];
    unsigned total = static_cast<unsigned>(slp_encode(frame, payload, static_cast<uint16_t>(length)));
    if (Verbose > 4) {
        printf("WriteMsg TX %u:", total);
        dump_msg(frame, total);
    }
    // The board's receiver takes the frame four bytes at a time.
    uint32_t started = GetTickCount();
    for (unsigned sent = 0; sent < total; sent += 4) {
        unsigned piece = total - sent > 4 ? 4 : total - sent;
        if (!write_piece(fd, frame + sent, piece, started)) {
            puts("***ERROR*** Transmit error, write count != message length");
            return 0;
        }
    }
    return total;
}

namespace {

// The receiver on what `read` (as read(2) on the port) hands over.
template <typename Read>
void receive(Read&& read)
{
    for (;;) {
        // Parsing into an occupied slot would overwrite a frame not yet taken, so input waits
        // until take_frame frees it.
        if (rx_queue[head].length != 0) {
            puts("\n RX Queue FULL!!");
            return;
        }
        if (InDataCount == 0) {
            ssize_t count = read(ReadBuffer, sizeof ReadBuffer);
            // End of input, no data yet and a read error all just end the pass; the parser keeps
            // its state for the next one.
            if (count <= 0)
                return;
            InDataCount = static_cast<unsigned>(count);
            read_cursor = ReadBuffer;
            if (Verbose > 6) {
                printf("RX RAW %d:", InDataCount);
                dump_msg(ReadBuffer, InDataCount);
            }
        }
        while (InDataCount > 0)
            if (!rx_step())
                return;
    }
}

}  // namespace

void process_rx_data(int fd)
{
    receive([fd](uint8_t* buffer, size_t size) { return read(fd, buffer, size); });
}

// Feeds the same parser and queue as the port. If the queue fills, bytes already taken may still
// wait in ReadBuffer, so a count of 0 does not mean that all were parsed; take frames and call
// again.
void process_rx_bytes(const uint8_t*& bytes, size_t& count)
{
    receive([&](uint8_t* buffer, size_t size) {
        size_t taken = count < size ? count : size;
        std::memcpy(buffer, bytes, taken);
        bytes += taken;
        count -= taken;
        return static_cast<ssize_t>(taken);
    });
}

std::optional<unsigned> take_frame(uint8_t* buffer, unsigned size)
{
    rx_slot& slot = rx_queue[tail];
    if (slot.length == 0)
        return std::nullopt;
    if (Verbose > 6)
        printf("rx_tail_ptr->length = %u\n", slot.length);
    unsigned payload = slot.length - SLP_HEADER_LEN;
    // What does not fit in the buffer is lost, because the slot is freed either way.
    unsigned copied = payload < size ? payload : size;
    std::memcpy(buffer, slot.frame + SLP_HEADER_LEN, copied);
    slot.length = 0;
    tail = (tail + 1) % RX_QUEUE_SLOTS;
    return copied;
}

// Looks for a frame at least once, even with a timeout of 0. A result of 0 stands for a timeout as
// well as for a frame without payload.
unsigned ReadMsg(int fd, uint8_t* buffer, unsigned size, unsigned timeout_ms)
{
    uint32_t started = GetTickCount();
    if (Verbose > 8)
        printf("ReadMsg: timestamp = %u\n", started);
    for (;;) {
        if (Verbose > 8)
            puts("Calling process_rx_data");
        process_rx_data(fd);
        if (std::optional<unsigned> copied = take_frame(buffer, size))
            return *copied;
        uint32_t elapsed = GetTickCount() - started;
        if (elapsed >= timeout_ms)
            return 0;
        wait_for_input(fd, timeout_ms - elapsed);
    }
}

unsigned CmdResponse(int fd, uint8_t* request, unsigned length, uint8_t* reply,
                     unsigned reply_size, unsigned timeout_ms)
{
    std::optional<bm_msg_header_t> header = bm_header_decode(request, length);
    if (!header) {
        puts("CmdResponse: TX failed");
        return 0;
    }
    header->sequence = ++LastSequenceNumber;
    bm_header_encode(request, *header);
    uint16_t command = header->command;
    if (WriteMsg(fd, request, length) == 0) {
        puts("CmdResponse: TX failed");
        return 0;
    }
    uint32_t started = GetTickCount();
    if (Verbose > 8)
        printf("CmdResponse: timestamp = %u\n", started);
    for (;;) {
        uint32_t elapsed = GetTickCount() - started;
        if (elapsed > timeout_ms)
            break;
        if (Verbose > 8)
            puts("CmdRsp: Calling ReadMsg");
        unsigned received = ReadMsg(fd, reply, reply_size, timeout_ms - elapsed);
        if (received == 0)
            continue;
        if (Verbose > 4) {
            printf("CmdResponse RX %d:", received);
            dump_msg(reply, received);
        }
        std::optional<bm_msg_header_t> reply_header = bm_header_decode(reply, received);
        if (!reply_header) {
            printf("***ERROR*** Reply too short: %u bytes\n", received);
            continue;
        }
        uint16_t sequence = reply_header->sequence;
        uint16_t reply_command = reply_header->command;
        if (sequence != LastSequenceNumber) {
            printf("**WARNING** Invalid sequence number received: Expect %04x; Received %04x\n",
                   LastSequenceNumber, sequence);
            continue;
        }
        if (reply_command != command) {
            printf("***ERROR*** Invalid Command in response received: Expected:%04x; Received %04x\n",
                   command, reply_command);
            continue;
        }
        if (Verbose > 9)
            puts("hd.cmd did match");
        return received;
    }
    printf("CmdResponse: Timeout on cmd %08x\n", command);
    return 0;
}
