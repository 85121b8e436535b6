#include "pt_error.h"

#include <cstring>

#include "j2534.h"
#include "pt_responses.h"

namespace {
constexpr uint32_t eNotSupported = 1;
}

quarnErrorBase::quarnErrorBase(cRegisteredDevice* device_, bool broken_, long code_)
    : device(device_), broken(broken_), stream(text, kTextSize - 1), code(code_), text{}
{
}

quarnErrorBase::quarnErrorBase(const quarnErrorBase& other)
    : std::exception(other), device(other.device), broken(other.broken), code(other.code)
{
    memcpy(text, other.text, kTextSize);
}

quarnErrorBase::~quarnErrorBase() = default;

const char* quarnErrorBase::what() const noexcept
{
    return "PassThru API error. Call GetErrString for details.";
}

j2534Error::j2534Error(cRegisteredDevice* device_, long code_) : quarnErrorBase(device_, false, code_) {}

quarnError::quarnError(cRegisteredDevice* device_) : quarnErrorBase(device_, false, ERR_FAILED) {}

quarnError::quarnError(cRegisteredDevice* device_, const resp_general_t* response, size_t length)
    : quarnErrorBase(device_, false, ERR_FAILED)
{
    const std::optional<sResponse> decoded = decode_response(reinterpret_cast<const uint8_t*>(response), length);
    const uint32_t retval = decoded ? decoded->retval : 0;
    if (retval == eNotSupported)
        code = ERR_NOT_SUPPORTED;
    stream << "Firmware error " << retval << " '";
    if (decoded)
        stream.write(reinterpret_cast<const char*>(decoded->text.data),
                     static_cast<std::streamsize>(decoded->text.size));
    stream << "'";
}

quarnErrorDisconnect::quarnErrorDisconnect(cRegisteredDevice* device_)
    : quarnErrorBase(device_, true, ERR_DEVICE_NOT_CONNECTED)
{
    stream << "Device not connected or connection broken";
}

quarnErrorThread::quarnErrorThread(cRegisteredDevice* device_, const char* file_, int line_,
                                   const char* function_, int error_)
    : quarnErrorBase(device_, false, ERR_FAILED), file(file_), line(line_), function(function_), error(error_)
{
    stream << "Error in threading";
}
