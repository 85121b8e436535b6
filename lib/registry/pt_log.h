// Writing to the debug log from any thread. The callers' threads and the reader threads log at
// the same time: each thread formats into a stream of its own, which hands the log whole lines,
// so that no formatting state is shared and lines never interleave.
#pragma once

#include <boost/format.hpp>
#include <ostream>
#include <tuple>

#include "pt_dll.h"

// The calling thread's stream into the debug log. Write to it only while debugging is on.
std::ostream& log_stream();

namespace log_detail {

template <typename Tuple>
void write_line(const char* format, const Tuple& args) noexcept
{
    try {
        boost::format line(format);
        std::apply([&line](const auto&... arg) { (void)(line % ... % arg); }, args);
        log_stream() << line << '\n';
    } catch (...) {
        // A line that cannot be formatted is dropped; the call goes on.
    }
}

} // namespace log_detail

// One line of the debug log, formatted by Boost.Format; nothing is formatted while debugging is off.
template <typename... Args>
void log_line(const char* format, const Args&... args) noexcept
{
    if (quarnDLL.debugEnabled)
        log_detail::write_line(format, std::forward_as_tuple(args...));
}
