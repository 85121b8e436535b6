#include "sim_frames.h"

#include <algorithm>
#include <cstring>

#include "fw_frames.h"
#include "pt_paths.h"

namespace {

struct sLinkInfo {
    eSimLink link;
    const char* name;
    const char* path;
};

// The entries must stand in the order of the eSimLink values, because info() uses the value as the
// index: analog is 1 and so finds the second entry.
constexpr sLinkInfo kLinkInfo[] = {
    {eSimLink::main, "main", kMainLinkPath},
    {eSimLink::analog, "analog", kAnalogLinkPath},
    {eSimLink::usbLIN, "usbLIN", kLinLinkPath},
    {eSimLink::usbLINe, "usbLINe", kLinELinkPath},
};

const sLinkInfo& info(eSimLink link)
{
    return kLinkInfo[static_cast<size_t>(link)];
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
    // An unknown name leaves link as it was.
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

sHostFrame::sHostFrame(eSimLink link_, std::chrono::steady_clock::time_point time_, sim_bytes_t bytes_,
                       bool wellFormed_)
    : link(link_), time(time_), bytes(std::move(bytes_)), wellFormed(wellFormed_),
      head(decode_header(bytes.data(), bytes.size()))
{
}

sim_bytes_t reply_frame(const sHostFrame& request, sim_bytes_t frame)
{
    return resource_frame(request.link, request.device_address(), request.command(), request.major_transaction_id(), 0,
                          std::move(frame));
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
    // Decoded aside, so that a bad digit halfway leaves the caller's bytes untouched.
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
