// An UpdaterView that records what the updater showed (tests).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/updater_view.h"

namespace updater::testing {

class RecordingView : public UpdaterView {
public:
    void ShowUpdateMessage(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }
    void AddListRow(const UpdateListRow& row) override {
        std::lock_guard lock(m_mutex);
        m_rows.push_back(row);
    }
    void SetUpdateButtonEnabled(bool enabled) override {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
    }
    void SetProgress(int percent) override {
        std::lock_guard lock(m_mutex);
        m_progress.push_back(percent);
    }

    std::vector<std::string> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<UpdateListRow> rows() const {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    std::optional<bool> enabled() const {
        std::lock_guard lock(m_mutex);
        return m_enabled;
    }
    std::vector<int> progress() const {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }

protected:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<UpdateListRow> m_rows;
    std::optional<bool> m_enabled;
    std::vector<int> m_progress;
};

}  // namespace updater::testing
