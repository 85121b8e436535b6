// Keeps the protocol-buffer library's messages off descriptors 0 to 2, which are the client's
// connection: they go to syslog.
#pragma once

void route_protobuf_log_to_syslog();
