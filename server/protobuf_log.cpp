// The protocol-buffer library's log handler of the server.
#include "protobuf_log.h"

#include <google/protobuf/stubs/logging.h>

#include <string>
#include <syslog.h>

namespace {

// Sends each protobuf library message to syslog once route_protobuf_log_to_syslog has installed
// the handler; errors and fatal messages go as LOG_ERR, lesser ones as LOG_WARNING.
void to_syslog(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message)
{
    syslog(level >= google::protobuf::LOGLEVEL_ERROR ? LOG_ERR : LOG_WARNING, "protobuf %s:%d: %s", filename,
           line, message.c_str());
}

} // namespace

void route_protobuf_log_to_syslog()
{
    google::protobuf::SetLogHandler(&to_syslog);
}
