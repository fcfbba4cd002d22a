#include "platform/ui_post.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
UiPoster g_poster;
}  // namespace

void SetUiPoster(UiPoster poster) {
    std::lock_guard lock(g_mutex);
    g_poster = std::move(poster);
}

void PostToUi(std::function<void()> work) {
    UiPoster poster;
    {
        std::lock_guard lock(g_mutex);
        poster = g_poster;
    }
    if (poster) {
        poster(std::move(work));
    } else {
        work();
    }
}

}  // namespace platform
