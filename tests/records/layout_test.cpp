/*
 * Pins the byte layout of the message records and checks that C and C++ code agree on their size.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "j2534.h"
#include "pt_wire.h"

extern "C" int trovex_c_header_compiles(void);

TEST(RecordLayout, SameInCAndCxx)
{
    EXPECT_EQ(trovex_c_header_compiles(), 4152);
    EXPECT_EQ(offsetof(REPEAT_MSG_SETUP, RepeatMsgData[0]), 8u);
    // 8 + 4152 = 4160: messages follow each other without padding.
    EXPECT_EQ(offsetof(REPEAT_MSG_SETUP, RepeatMsgData[1]), 4160u);
    EXPECT_EQ(offsetof(REPEAT_MSG_SETUP, RepeatMsgData[2]), 8312u);
    EXPECT_EQ(offsetof(PASSTHRU_MSG, Data), 24u);
}
