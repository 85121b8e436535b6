// The request loop on descriptors 0 and 1, until the connection ends or fails.
#pragma once

#include "j2534_server_state.h"

void runRequestLoop(J2534ServerState& state);
