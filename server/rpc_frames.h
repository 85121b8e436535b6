// The frame headers of the RPC connection: 32-bit little-endian words, no magic and no checksum.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRequestHeaderSize = 12;
constexpr size_t kResponseHeaderSize = 16;
// The request buffer bounds a body; a response may be longer and gets a frame buffer of its size.
constexpr size_t kRequestBufferSize = 131072;
constexpr size_t kResponseBufferSize = 131072;

struct RpcRequestHeader {
    uint32_t methodIndex;
    uint32_t bodyLength;
    uint32_t tag;
};

struct RpcResponseHeader {
    uint32_t zero;
    uint32_t methodIndex;
    uint32_t bodyLength;
    uint32_t tag;
};

inline uint32_t rpc_word(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void put_rpc_word(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline RpcRequestHeader decode_request_header(const uint8_t* bytes)
{
    return {rpc_word(bytes), rpc_word(bytes + 4), rpc_word(bytes + 8)};
}

inline void encode_response_header(uint8_t* bytes, const RpcResponseHeader& header)
{
    put_rpc_word(bytes, header.zero);
    put_rpc_word(bytes + 4, header.methodIndex);
    put_rpc_word(bytes + 8, header.bodyLength);
    put_rpc_word(bytes + 12, header.tag);
}
