// One request frame: method lookup, parse, call, response frame.
#include "j2534_server_state.h"

#include <memory>

J2534ServerState::eHeaderFault J2534ServerState::check(const RpcRequestHeader& header) const
{
    if (header.bodyLength > requestBuffer.size())
        return eHeaderFault::bodyTooLong;
    if (header.methodIndex >= static_cast<uint32_t>(j2534::J2534Service::descriptor()->method_count()))
        return eHeaderFault::unknownMethod;
    return eHeaderFault::none;
}

size_t J2534ServerState::answer(const RpcRequestHeader& header, const uint8_t* body)
{
    const auto* method = service.GetDescriptor()->method(static_cast<int>(header.methodIndex));
    std::unique_ptr<google::protobuf::Message> request(service.GetRequestPrototype(method).New());
    std::unique_ptr<google::protobuf::Message> response(service.GetResponsePrototype(method).New());
    // The Partial forms: a body without its required fields is served with them as 0, and the
    // library never complains about it on descriptor 2, which is the client's socket.
    request->ParsePartialFromArray(body, static_cast<int>(header.bodyLength));
    service.CallMethod(method, &controller, request.get(), response.get(), nullptr);

    const size_t size = response->ByteSizeLong();
    const size_t frame = kResponseHeaderSize + size;
    if (frame > responseBuffer.size()) {
        responseBuffer.resize(frame);
    } else if (responseBuffer.size() > kResponseBufferSize && frame <= kResponseBufferSize) {
        responseBuffer.resize(kResponseBufferSize);
        responseBuffer.shrink_to_fit();
    }
    encode_response_header(responseBuffer.data(), {0, header.methodIndex, static_cast<uint32_t>(size), header.tag});
    response->SerializePartialToArray(responseBuffer.data() + kResponseHeaderSize, static_cast<int>(size));
    return frame;
}
