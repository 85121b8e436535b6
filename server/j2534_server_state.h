// The whole state of the server: the frame buffers, the service and the controller, and the
// handling of one request frame apart from the connection (so that it runs without a socket).
#pragma once

#include "j2534_service_impl.h"
#include "my_rpc_controller.h"
#include "rpc_frames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class J2534ServerState {
public:
    // Header, then the encoded response; grown for a longer response, back to its size after.
    std::vector<uint8_t> responseBuffer = std::vector<uint8_t>(kResponseBufferSize);
    std::vector<uint8_t> requestBuffer = std::vector<uint8_t>(kRequestBufferSize);
    J2534ServiceImpl service;
    MyRpcController controller;

    // A header the server cannot serve ends the connection: a body longer than the request buffer,
    // or a method index the service does not have.
    enum class eHeaderFault { none, bodyTooLong, unknownMethod };
    eHeaderFault check(const RpcRequestHeader& header) const;

    // Parses the body, calls the method and builds the response frame in responseBuffer; returns
    // the frame's length. The header must have passed check().
    size_t answer(const RpcRequestHeader& header, const uint8_t* body);
};
