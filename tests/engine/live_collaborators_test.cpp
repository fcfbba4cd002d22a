// The live stop control on a thread that has been asked to stop: its waits report the stop, and a
// shielded section (an order and its journal row) still sees no stop and waits its full time.
#include "client/engine/live_collaborators.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "platform/message_pump.h"

namespace {

TEST(PlatformStopTest, ShieldedSectionFinishesDespiteAStop) {
    std::stop_source source;
    source.request_stop();
    bool outside_wait = true;
    bool inside_stop = true;
    bool inside_wait = false;
    platform::RunWithStopToken(source.get_token(), [&] {
        engine::PlatformStop stop;
        outside_wait = stop.Wait(5);
        stop.Shielded([&] {
            inside_stop = stop.StopRequested();
            inside_wait = stop.Wait(5);
        });
    });
    EXPECT_FALSE(outside_wait);
    EXPECT_FALSE(inside_stop);
    EXPECT_TRUE(inside_wait);
}

}  // namespace
