// The LIN buses as the LIN boards see them: a frame is an identifier byte, its data bytes and a
// checksum byte. A scripted slave node answers headers by identifier, with the checksum a test
// chose (enhanced, classic or wrong) and, when asked, the board's receive-error flag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "sim_frames.h"

enum class eLinChecksum { enhanced, classic, wrong };

struct sLinResponse {
    sim_bytes_t data; // the data bytes, without identifier and checksum
    eLinChecksum checksum = eLinChecksum::enhanced;
    bool rxError = false; // the board flags the frame with its receive-error bit
};

// The link on which the answers and transmit confirmations of writes to LIN resources come back:
// the LIN board's serial link, or the main link, which passes them on with bit 15 kept.
enum class eLinAnswers { lin, main };


// The LIN checksum of bytes: their sum with every carry above 255 added back in, inverted.
// Classic covers the data bytes, enhanced the identifier byte as well.
uint8_t lin_sum(const uint8_t* first, const uint8_t* end);
// The frame on the bus: identifier, data, and the checksum of the chosen kind.
sim_bytes_t lin_frame(uint8_t id, const sLinResponse& response);
// The cInboundData of a received LIN frame under `header`: DataSize counts the checksum byte,
// ExtraDataIndex points at it.
sim_bytes_t lin_inbound_frame(const wireframe_header_t& header, uint32_t rxStatus, uint32_t timestamp,
                              const sim_bytes_t& frame);

// The slave's responses by bus and identifier.
class cLinSlave {
public:
    void respond(const std::string& bus, uint8_t id, const sLinResponse& response);
    void clear();
    const sLinResponse* response(const std::string& bus, uint8_t id) const;

private:
    std::map<std::pair<std::string, uint8_t>, sLinResponse> responses;
};
