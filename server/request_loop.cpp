// Reads request frames from descriptor 0 and writes one response frame per request to
// descriptor 1, strictly one after another. Every way out is logged once, at LOG_ERR.
#include "request_loop.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Reads exactly `wanted` bytes; the first read is issued even for none, so a body length of 0
// ends the connection like its end.
bool read_exactly(uint8_t* into, size_t wanted)
{
    size_t got = 0;
    do {
        const ssize_t n = ::read(STDIN_FILENO, into + got, wanted - got);
        if (n <= 0) {
            syslog(LOG_ERR, "exiting read %d. wanted %d retval %d\n", errno, static_cast<int>(wanted),
                   static_cast<int>(n));
            return false;
        }
        got += static_cast<size_t>(n);
    } while (got < wanted);
    return true;
}

bool header_accepted(const J2534ServerState& state, const RpcRequestHeader& header)
{
    switch (state.check(header)) {
    case J2534ServerState::eHeaderFault::none:
        return true;
    case J2534ServerState::eHeaderFault::bodyTooLong:
        syslog(LOG_ERR, "exiting length %u. limit %u\n", header.bodyLength,
               static_cast<unsigned>(state.requestBuffer.size()));
        return false;
    case J2534ServerState::eHeaderFault::unknownMethod:
        syslog(LOG_ERR, "exiting method %u. methods %d\n", header.methodIndex,
               j2534::J2534Service::descriptor()->method_count());
        return false;
    }
    return false;
}

} // namespace

void runRequestLoop(J2534ServerState& state)
{
    // Each small response leaves at once. A descriptor that is no socket is served all the same.
    const int one = 1;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    for (;;) {
        uint8_t headerBytes[kRequestHeaderSize];
        if (!read_exactly(headerBytes, sizeof headerBytes))
            return;
        const RpcRequestHeader header = decode_request_header(headerBytes);
        if (!header_accepted(state, header))
            return;
        if (!read_exactly(state.requestBuffer.data(), header.bodyLength))
            return;
        const size_t frame = state.answer(header, state.requestBuffer.data());
        if (::write(STDOUT_FILENO, state.responseBuffer.data(), frame) != static_cast<ssize_t>(frame)) {
            syslog(LOG_ERR, "exiting write %d\n", errno);
            return;
        }
    }
}
