/*
 * Initialises a context over a null file and checks its key and blob position.
 */
#include <gtest/gtest.h>

#include "stream/flent_io.h"

TEST(Smoke, InitLeavesContextEmpty) {
    flent::FLENT_IO io;
    io.Init(nullptr, 5, 1);
    EXPECT_EQ(io.key, 5u);
    EXPECT_EQ(io.blobPos, -1);
    io.Done();
}
