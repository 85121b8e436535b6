// The frame that every exported PassThru function runs in, and the checks their bodies start with.
//
//   return export_frame(entry_line("** PTReadVersion(%lu, %p, %p, %p)", DeviceID, a, b, c), [&] {
//       cPassThruDevice* device = device_check(DeviceID);
//       require_pointer(a, "pFirmwareVersion");
//       ...
//   });
//
// Nothing is formatted while debugging is off, and no exception of any kind leaves the frame.
#pragma once

#include <boost/format.hpp>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "pt_call_scope.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"

class cPassThruDevice;
class cPassThruChannel;

namespace export_detail {

// Entry lines print the caller's pointers as addresses: a char* must never be read as a text.
template <typename T>
auto entry_arg(const T& value)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<const void*>(value);
    else
        return value;
}

// The failure line, flushed.
void write_failure_line(long code) noexcept;
// Turns the exception being handled into the status code and last-error text.
long current_error_code() noexcept;

} // namespace export_detail

template <typename... Args>
struct export_entry {
    const char* format;
    std::tuple<Args...> args;
};

template <typename... Args>
auto entry_line(const char* format, const Args&... args)
{
    return export_entry<decltype(export_detail::entry_arg(args))...>{format, {export_detail::entry_arg(args)...}};
}

template <typename... Args>
void log_entry(const export_entry<Args...>& entry) noexcept
{
    if (quarnDLL.debugEnabled)
        log_detail::write_line(entry.format, entry.args);
}

constexpr char kResetText[] = "No error in __FUNCTION__()";

// Runs body; on failure writes the failure line and then runs undo (which must not throw).
// The device or channel that the body's check finds stays alive until the frame returns.
template <typename Entry, typename Body, typename Undo>
int32_t export_frame(const Entry& entry, Body&& body, Undo&& undo) noexcept
{
    cCallScope scope;
    quarnDLL.SetPTLastErrString(kResetText);
    log_entry(entry);
    long code;
    try {
        body();
        return 0;
    } catch (...) {
        code = export_detail::current_error_code();
    }
    export_detail::write_failure_line(code);
    undo();
    return static_cast<int32_t>(code);
}

template <typename Entry, typename Body>
int32_t export_frame(const Entry& entry, Body&& body) noexcept
{
    return export_frame(entry, body, [] {});
}

// The device check: registered (else 0x1A) and connected (else 8). The call holds what it found.
cPassThruDevice* device_check(uint32_t DeviceID);
// Only the first test, for closing a device whatever its state.
cPassThruDevice* device_check_known(uint32_t DeviceID);

// How far the channel check goes; each step includes those before it.
enum class channel_check_steps { known = 1, connected = 2, pins = 3, awake = 4 };
cPassThruChannel* channel_check(uint32_t ChannelID, channel_check_steps last);

// A required pointer: null fails with 4.
void require_pointer(const void* pointer, const char* name);
// A pointer that must be absent: given fails with 7.
void require_null(const void* pointer, const char* name);
