// Entry point of the Windows unit tests.  The results are complete once the
// tests have run, so the program ends there: under Wine a finished test
// program very rarely hangs in the library clean-up of its normal exit,
// which would turn a passed test into a timeout.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
