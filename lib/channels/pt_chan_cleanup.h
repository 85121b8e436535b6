// What the channels' clean-ups share: the test of the error being handled that tells whether
// anything more can be sent to the firmware.
#pragma once

// True when the error being handled marked the connection broken: nothing more can be sent.
bool current_error_is_broken();
