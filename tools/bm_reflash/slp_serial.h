#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The serial link to the board monitor: port set-up, framing, the receiver
// queue and the request/response exchange. One link per process.

extern int Verbose;

// Opens and sets up the port; prints the reason and returns -1 on failure.
int slp_open_port(const char* port);
void slp_init(int fd);
unsigned WriteMsg(int fd, const uint8_t* payload, unsigned length);
unsigned ReadMsg(int fd, uint8_t* buffer, unsigned size, unsigned timeout_ms);
// `request` holds `length` bytes; its sequence number is filled in here. A request shorter than a
// message header is not sent.
unsigned CmdResponse(int fd, uint8_t* request, unsigned length, uint8_t* reply,
                     unsigned reply_size, unsigned timeout_ms);
void process_rx_data(int fd);
// The receiver on bytes from elsewhere than the port: takes them in reads of up to 1024 bytes
// while the queue has room; `bytes` and `count` move past what it took.
void process_rx_bytes(const uint8_t*& bytes, size_t& count);
// Copies the oldest queued payload, cut to `size`, and frees its slot: the bytes copied, none when
// the queue is empty.
std::optional<unsigned> take_frame(uint8_t* buffer, unsigned size);
uint32_t GetTickCount();
void dump_msg(const uint8_t* bytes, unsigned count);
// Prints the receiver's state and its queue, for a debugger's call; the program never calls it.
void slp_dump_state();
