#include "sim_frames.h"

#include <cstring>

#include "pt_bytes.h"

namespace {

struct sLinkInfo {
    eSimLink link;
    const char* name;
    const char* path;
};

constexpr sLinkInfo kLinkInfo[] = {
    {eSimLink::main, "main", "/dev/vf4"},
    {eSimLink::analog, "analog", "/dev/vf_analog5"},
    {eSimLink::usbLIN, "usbLIN", "/dev/usbLIN"},
    {eSimLink::usbLINe, "usbLINe", "/dev/usbLINe"},
};

const sLinkInfo& info(eSimLink link)
{
    return kLinkInfo[static_cast<size_t>(link)];
}

uint16_t get16(const sim_bytes_t& bytes, size_t offset)
{
    return bytes.size() < kWireHeaderSize ? 0 : read_u16(&bytes[offset]);
}

quarn_address get_address(const sim_bytes_t& bytes, size_t offset)
{
    return bytes.size() < kWireHeaderSize ? quarn_address{0, 0} : quarn_address{bytes[offset], bytes[offset + 1]};
}

} // namespace

const char* link_name(eSimLink link)
{
    return info(link).name;
}

bool link_from_name(const std::string& name, eSimLink& link)
{
    for (const sLinkInfo& entry : kLinkInfo)
        if (name == entry.name) {
            link = entry.link;
            return true;
        }
    return false;
}

const char* link_device_path(eSimLink link)
{
    return info(link).path;
}

bool is_record_link(eSimLink link)
{
    return link == eSimLink::main || link == eSimLink::analog;
}

quarn_address sHostFrame::device_address() const
{
    return get_address(bytes, 0);
}

quarn_address sHostFrame::host_address() const
{
    return get_address(bytes, 2);
}

uint16_t sHostFrame::command() const
{
    return get16(bytes, 4);
}

uint16_t sHostFrame::major_transaction_id() const
{
    return get16(bytes, 6);
}

uint16_t sHostFrame::minor_transaction_id() const
{
    return get16(bytes, 8);
}

sim_bytes_t reply_frame(const sHostFrame& request, const sim_bytes_t& body)
{
    sim_bytes_t frame(kWireHeaderSize, 0);
    const quarn_address resource = request.device_address();
    if (is_record_link(request.link)) {
        frame[0] = resource.board;
        frame[1] = resource.addr;
        frame[2] = 0xFF;
        frame[3] = 0xFD;
        write_u16(&frame[4], request.command());
    } else {
        frame[0] = 0x00;
        frame[1] = 0xFD;
        frame[2] = resource.board;
        frame[3] = resource.addr;
        write_u16(&frame[4], static_cast<uint16_t>(request.command() | 0x8000u));
    }
    write_u16(&frame[6], request.major_transaction_id());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

sim_bytes_t response_body(uint32_t retval, const sim_bytes_t& payload)
{
    sim_bytes_t body(8, 0);
    for (int i = 0; i < 4; ++i)
        body[i] = static_cast<uint8_t>(retval >> (8 * i));
    body.insert(body.end(), payload.begin(), payload.end());
    return body;
}

std::string to_hex(const sim_bytes_t& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

bool from_hex(const std::string& text, sim_bytes_t& bytes)
{
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    sim_bytes_t out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    bytes = std::move(out);
    return true;
}
