// The suites hold umockdev testbeds, so they run under umockdev-wrapper.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hidraw_testbed.h"

int main(int argc, char** argv)
{
    enter_mock_environment(argc, argv);
    // A request that is no usable one ends in the help window; without a
    // display that ends at once with 0, which is all these suites look at.
    unsetenv("DISPLAY");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
