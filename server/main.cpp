// j2534_server: the PassThru API as protobuf remote calls over the connection that a super-server
// puts on descriptors 0, 1 and 2. Takes no arguments; exits with status 0 however the
// connection ends.
#include "protobuf_log.h"
#include "request_loop.h"

#include <csignal>
#include <google/protobuf/stubs/common.h>
#include <memory>

int main()
{
    // Before anything of the protocol-buffer library can log.
    route_protobuf_log_to_syslog();
    // A client that closes early makes the write fail, and the loop ends; no handler.
    std::signal(SIGPIPE, SIG_IGN);
    GOOGLE_PROTOBUF_VERIFY_VERSION;

    auto state = std::make_unique<J2534ServerState>();
    runRequestLoop(*state);
    return 0;
}
