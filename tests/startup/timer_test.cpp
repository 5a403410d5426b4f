/*
 * A placeholder test that always passes once the timer header compiles.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

TEST(Timer, Placeholder) { SUCCEED(); }
