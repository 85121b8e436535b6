// The text the last failing call left, read with a call that must itself succeed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "j2534.h"

inline std::string last_error()
{
    char text[80];
    EXPECT_EQ(PassThruGetLastError(text), STATUS_NOERROR);
    return text;
}
