// j2534_server's request framing and body parse on any byte stream, without a socket: frames are
// taken as the request loop takes them (header, header check, body) and each is answered in memory
// against the recording stand-in library (recording off). Nothing may crash or touch memory out of
// bounds, and every answer must be a frame that echoes its request and holds a response that
// parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <google/protobuf/stubs/logging.h>

#include "j2534_server_state.h"

namespace {

J2534ServerState* state;

void check_answer(const RpcRequestHeader& header, size_t frame)
{
    const uint8_t* answer = state->responseBuffer.data();
    if (frame < kResponseHeaderSize || frame > state->responseBuffer.size() || rpc_word(answer) != 0 ||
        rpc_word(answer + 4) != header.methodIndex || rpc_word(answer + 8) != frame - kResponseHeaderSize ||
        rpc_word(answer + 12) != header.tag)
        std::abort();
    const auto* method = state->service.GetDescriptor()->method(static_cast<int>(header.methodIndex));
    std::unique_ptr<google::protobuf::Message> response(state->service.GetResponsePrototype(method).New());
    if (!response->ParseFromArray(answer + kResponseHeaderSize, static_cast<int>(frame - kResponseHeaderSize)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    google::protobuf::SetLogHandler(nullptr);
    state = new J2534ServerState;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t at = 0; size - at >= kRequestHeaderSize;) {
        const RpcRequestHeader header = decode_request_header(data + at);
        at += kRequestHeaderSize;
        // Where the loop would end the connection: a refused header, an empty or missing body.
        if (state->check(header) != J2534ServerState::eHeaderFault::none || header.bodyLength == 0 ||
            header.bodyLength > size - at)
            break;
        check_answer(header, state->answer(header, data + at));
        at += header.bodyLength;
    }
    return 0;
}
