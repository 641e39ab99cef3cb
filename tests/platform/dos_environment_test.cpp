// The environment as the DOS programs see it.
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/dos/environment.h"

using namespace dos;

TEST(DosEnvironment, NamesIgnoreCaseOnTheirFirst31Characters) {
  setenv("KolvaTestVar", "Value x", 1);
  EXPECT_EQ(GetEnv("KOLVATESTVAR"), "Value x");
  EXPECT_EQ(GetEnv("kolvatestvar"), "Value x");
  setenv("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234XYZ", "long", 1);
  EXPECT_EQ(GetEnv("abcdefghijklmnopqrstuvwxyz01234"), "long");
  EXPECT_EQ(GetEnv("KOLVA_UNSET_VARIABLE"), "");
}
