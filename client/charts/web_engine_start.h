// What Qt WebEngine needs before its first object in this process, and whether it can start.
//
// Chromium, inside Qt WebEngine, runs its pages in a sandbox. As root that sandbox cannot run
// (Chromium refuses it, and the engine then takes the process down), so as root the engine is
// started without it: one line on stderr says so. A user that is not root keeps the sandbox (a system
// that refuses user namespaces, as a container's default system-call filter does, does not stop
// the engine). Where
// the engine cannot start at all, Qt ends the process; that case is found beforehand so that the
// chart can say why instead.
//
// UI thread, before the first WebEngine object (WebViewProfile calls it).
#pragma once

#include <string>

namespace charts {

// The environment variables through which Qt WebEngine is told to run without the sandbox.
inline constexpr char kDisableSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";
inline constexpr char kChromiumFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// As root, switches Chromium's sandbox off for this process (QTWEBENGINE_DISABLE_SANDBOX) unless
// the environment already has, and says on stderr once that the engine runs without it. Does
// nothing after the first call.
void DisableSandboxWhereItCannotRun();

// Why Qt WebEngine cannot start in this process, or "" when it can: its helper program
// QtWebEngineProcess is not where Qt looks for it (Qt would end the process).
std::string WebEngineStartProblem();

}  // namespace charts
