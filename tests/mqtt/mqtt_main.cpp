// The suite holds umockdev testbeds, so it runs under umockdev-wrapper.
#include <signal.h>

#include <gtest/gtest.h>

#include "hidraw_testbed.h"

int main(int argc, char** argv)
{
    enter_mock_environment(argc, argv);
    // A broker stopped by a test must not end the suite through a write to its socket.
    signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
