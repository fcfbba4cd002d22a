// Waits on the UI thread as nested Qt event loops.
#pragma once

#include "platform/message_pump.h"

namespace platform {

class QtMessagePump final : public MessagePump {
public:
    bool IsUiThread() const override;
    void ProcessPending() override;
    void WaitProcessing(int64_t ms) override;
};

}  // namespace platform
