// Asking the UI thread to run something.
//
// Stands in for posting a window message to a control from another thread. A worker or monitor
// never blocks on the UI thread: it posts and goes on. The GUI registers the Qt poster at start;
// without one (core tests) the work runs at once on the calling thread.
#pragma once

#include <functional>

namespace platform {

using UiPoster = std::function<void(std::function<void()>)>;

void SetUiPoster(UiPoster poster);
// Queues `work` to run on the UI thread and returns at once.
void PostToUi(std::function<void()> work);

}  // namespace platform
