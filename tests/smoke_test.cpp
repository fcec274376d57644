/*
 * Checks that make_engine returns an engine and not null.
 */
#include <gtest/gtest.h>

#include "app/engine.h"

TEST(Smoke, EngineIsMade) { EXPECT_NE(tavix::make_engine(), nullptr); }
