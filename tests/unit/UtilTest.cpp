#include <gtest/gtest.h>

#include "util/Text.h"

using namespace tidefin;

TEST(Util, Placeholder) { EXPECT_EQ(FormatHMS(3725), "1:2:5"); }
