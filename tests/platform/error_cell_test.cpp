/*
 * Checks that err_get() reads 0 when the test records nothing first.
 */
#include <gtest/gtest.h>
#include "platform/error_cell.h"
TEST(ErrorCell, StartsAtZero) { EXPECT_EQ(err_get(), 0); }
