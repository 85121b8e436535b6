/*
 * Holds two constant tables of what each board type carries and turns a row into a resource once
 * the board number is known. A row has only the address byte; board_resource joins it with the
 * number, and operator< then gives the result its place in a quarn_topology_t.
 */
#include "pt_board_resources.h"

#include <tuple>

bool operator<(const sQuarnResource& a, const sQuarnResource& b)
{
    // The set treats two resources as duplicates only when all seven keys agree; dropping one
    // would merge resources that differ only there.
    auto key = [](const sQuarnResource& r) {
        return std::make_tuple(r.address.value(), r.index, static_cast<uint32_t>(r.controller),
                               static_cast<uint32_t>(r.transceiver), static_cast<uint32_t>(r.dialect),
                               r.pins.pinMajor, r.pins.pinMinor);
    };
    return key(a) < key(b);
}

// Columns: board type, address byte, controller index, controller, transceiver, dialect, pins.
const quarn_master_list_t master_list[kMasterListRows] = {
    {1, 0x05, 0, 0, 0, 1, 6, 14},   {1, 0x06, 0, 0, 0, 2, 6, 14},
    {2, 0x05, 0, 0, 0, 1, 3, 11},   {2, 0x06, 0, 0, 0, 2, 3, 11},
    {3, 0x05, 0, 0, 0, 1, 12, 13},  {3, 0x06, 0, 0, 0, 2, 12, 13},
    {4, 0x05, 0, 0, 0, 1, 8, 9},    {4, 0x06, 0, 0, 0, 2, 8, 9},
    {5, 0x05, 0, 0, 0, 1, 19, 20},  {5, 0x06, 0, 0, 0, 2, 19, 20},
    {6, 0x05, 0, 0, 0, 1, 21, 22},  {6, 0x06, 0, 0, 0, 2, 21, 22},
    {6, 0x25, 0, 0, 2, 1, 21, 22},  {6, 0x26, 0, 0, 2, 2, 21, 22},
    {6, 0x45, 0, 0, 1, 1, 21, 0},   {6, 0x46, 0, 0, 1, 2, 21, 0},
    {7, 0x05, 0, 0, 0, 1, 23, 24},  {7, 0x06, 0, 0, 0, 2, 23, 24},
    {8, 0x12, 1, 6, 12, 5, 29, 0},
    {9, 0xC5, 0, 0, 0, 1, 7, 2},    {9, 0xC6, 0, 0, 0, 2, 7, 2},
    {9, 0xD3, 1, 1, 13, 6, 1, 0},   {9, 0xDC, 2, 1, 13, 6, 4, 0},
    {10, 0xE5, 0, 0, 0, 1, 37, 32}, {10, 0xE6, 0, 0, 0, 2, 37, 32},
    {10, 0xF3, 1, 1, 13, 6, 31, 0}, {10, 0xFC, 2, 1, 13, 6, 34, 0},
};

// Type 2 has four more rows here than in the master list; they match that list's type 6 rows at
// 0x25 to 0x46.
const quarn_master_list_t fixed_list[kFixedListRows] = {
    {1, 0x05, 0, 0, 0, 1, 6, 14},   {1, 0x06, 0, 0, 0, 2, 6, 14},
    {2, 0x05, 0, 0, 0, 1, 3, 11},   {2, 0x06, 0, 0, 0, 2, 3, 11},
    {2, 0x25, 0, 0, 2, 1, 21, 22},  {2, 0x26, 0, 0, 2, 2, 21, 22},
    {2, 0x45, 0, 0, 1, 1, 21, 0},   {2, 0x46, 0, 0, 1, 2, 21, 0},
    {10, 0xE5, 0, 0, 0, 1, 37, 32}, {10, 0xE6, 0, 0, 0, 2, 37, 32},
    {10, 0xF3, 1, 1, 13, 6, 31, 0}, {10, 0xFC, 2, 1, 13, 6, 34, 0},
};

// The casts take the table's numbers unchecked, so a row must hold valid enum values: type 8's 6,
// 12, 5 become ctrlAdc, xcvrAnalog and dialectAnalog.
sQuarnResource board_resource(const quarn_master_list_t& row, uint8_t boardNumber)
{
    return {cQuarnAddress(boardNumber, row.addr),
            row.index,
            static_cast<quarn_controller_t>(row.controller),
            static_cast<quarn_transceiver_t>(row.transceiver),
            static_cast<quarn_dialect_t>(row.dialect),
            {row.pinMajor, row.pinMinor}};
}
