// Stands in for the debug log file: takes whatever it is handed, from any thread.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

class cCapture : public std::streambuf {
public:
    std::string text()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return bytes;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        bytes.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::mutex mutex;
    std::string bytes;
};
