/*
 * Takes the record pages on the first data() after a release(), then reuses them.
 */
#include "pt_outbound_records.h"

#include <new>

CAN_OUTBOUND_MSG* cOutboundRecords::data()
{
    if (!pages) {
        pages = cRingPages(kRecords * sizeof(CAN_OUTBOUND_MSG));
        if (!pages)
            throw std::bad_alloc();
    }
    return reinterpret_cast<CAN_OUTBOUND_MSG*>(&pages[0]);
}
