// The LIN board's own requests, at its address 0x01, 0xD3 on its serial link: it starts in its
// bootloader, jumps to its firmware, opens, and takes the host's clock without answering.
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_device_requests.h"

// Tells whether lin_board_request() handles the request. Other commands at the board's address,
// and links without a board, give false.
bool cFirmware::is_lin_board_request(const sRequest& request) const
{
    if (is_record_link(request.frame.link) || request.address != kLinBoardAddress)
        return false;
    switch (request.command) {
    case cOpenDevice:
    case cResetBoard:
    case cJumpToFirmware:
    case cSyncClock:
        return linBoards.count(request.frame.link) != 0;
    default:
        return false;
    }
}

void cFirmware::lin_board_request(const sRequest& request)
{
    sLinBoard& board = linBoards.at(request.frame.link);
    switch (request.command) {
    case cJumpToFirmware:
        if (board.state == eLinBoardState::firmware) {
            refuse(request, eFailed, "Firmware already running");
            return;
        }
        board.state = eLinBoardState::firmware;
        reply(request, eSuccess);
        return;
    case cResetBoard:
        reply(request, eSuccess);
        reset_lin_board(request.frame.link);
        return;
    case cOpenDevice:
        if (board.state != eLinBoardState::firmware) {
            refuse(request, eFailed, "LIN board is in its bootloader");
            return;
        }
        if (!vehicleVoltage) {
            refuse(request, eVbattLoss, "No vehicle voltage");
            return;
        }
        close_controllers(request.frame.link, true);
        board.open = true;
        reply(request, eSuccess);
        return;
    case cSyncClock:
        if (const std::optional<uint32_t> time = decode_sync_clock(request.frame.bytes.data(), request.frame.bytes.size()))
            board.hostClock = *time;
        return;
    default:
        return;
    }
}

void cFirmware::reset_lin_board(eSimLink link)
{
    close_controllers(link, true);
    // A fresh value drops the open flag and the host clock along with the state.
    linBoards[link] = {};
}
