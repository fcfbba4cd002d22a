// Time limits of the updater that tests shorten.
//
// The defaults are the program's; a test sets smaller values before the code under test runs (not
// while updater threads read them).
#pragma once

namespace updater {

struct Tuning {
    // Each phase (connect, then each wait for data) of a query to the update server.
    int request_timeout_seconds = 10;
    // Downloads: connecting, and the longest time without a byte once connected.
    int download_connect_timeout_ms = 60000;
    int download_idle_timeout_ms = 30000;
    // Ending the client: how long SIGTERM may take before SIGKILL, and how long to wait after it.
    int terminate_grace_ms = 10000;
    int kill_wait_ms = 5000;
};

Tuning& MutableTuning();
inline const Tuning& GetTuning() { return MutableTuning(); }

}  // namespace updater
