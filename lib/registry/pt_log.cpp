#include "pt_log.h"

#include <streambuf>
#include <string>

namespace {

// Collects one line and hands it to the log file's buffer in one piece.
class cLineBuf : public std::streambuf {
public:
    ~cLineBuf() override { hand_over(); }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            line.push_back(traits_type::to_char_type(c));
            if (c == '\n')
                hand_over();
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        line.append(s, static_cast<size_t>(n));
        if (line.find('\n') != std::string::npos)
            hand_over();
        return n;
    }

    int sync() override
    {
        hand_over();
        if (std::streambuf* file = quarnDLL.logStream->rdbuf())
            file->pubsync();
        return 0;
    }

private:
    void hand_over()
    {
        if (line.empty())
            return;
        if (std::streambuf* file = quarnDLL.logStream->rdbuf())
            file->sputn(line.data(), static_cast<std::streamsize>(line.size()));
        line.clear();
    }

    std::string line;
};

} // namespace

std::ostream& log_stream()
{
    thread_local cLineBuf buffer;
    thread_local std::ostream stream(&buffer);
    return stream;
}
