#include "pt_chan_cleanup.h"

#include "pt_error.h"

bool current_error_is_broken()
{
    try {
        throw;
    } catch (const quarnErrorBase& error) {
        return error.broken;
    } catch (...) {
        return false;
    }
}
