/*
 * Checks only that the test binary starts on Windows and can get its own module handle.
 */
#include <gtest/gtest.h>
#include <windows.h>
TEST(Smoke, Windows) { EXPECT_NE(GetModuleHandleA(nullptr), nullptr); }
