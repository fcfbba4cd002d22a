// An UpdaterView that records what the updater showed (tests).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

    void SetUpdateButtonCaption(const std::string& caption) override {
        std::lock_guard lock(m_mutex);
        m_captions.push_back(caption);
    }
    void SetRowIcon(int row, RowIcon icon) override {
        std::lock_guard lock(m_mutex);
        m_icons.emplace_back(row, icon);
    }
    bool AskYesNo(const std::string& text, Preselected preselected) override {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(text);
        m_preselected.push_back(preselected);
        if (!m_yesAnswers.empty()) {
            const bool yes = m_yesAnswers.front();
            m_yesAnswers.erase(m_yesAnswers.begin());
            return yes;
        }
        return m_yes;
    }
    bool AskConsent(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(text);
        return m_consent;
    }
    void ShowTimedMessage(const std::string& text, bool, int) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }
    void ShrinkToBanner() override {
        std::lock_guard lock(m_mutex);
        m_shrunk = true;
        m_events.push_back("shrunk");
    }
    void RestoreFromBanner() override {
        std::lock_guard lock(m_mutex);
        m_shrunk = false;
        m_events.push_back("restored");
    }
    void ShowClientFinishing(bool finishing) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(finishing ? "finishing" : "finished");
    }

    // The answers the questions get.
    void Answer(bool yes, bool consent) {
        std::lock_guard lock(m_mutex);
        m_yes = yes;
        m_consent = consent;
    }
    // The answers the next yes/no questions get, in order; then the one of Answer.
    void AnswerYesNo(std::vector<bool> answers) {
        std::lock_guard lock(m_mutex);
        m_yesAnswers = std::move(answers);
    }
    // "shrunk", "restored", "finishing", "finished" in the order they came.
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> captions() const {
        std::lock_guard lock(m_mutex);
        return m_captions;
    }
    std::vector<std::pair<int, RowIcon>> icons() const {
        std::lock_guard lock(m_mutex);
        return m_icons;
    }
    std::vector<std::string> questions() const {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }
    // The button Enter pressed, per yes/no question.
    std::vector<Preselected> preselected() const {
        std::lock_guard lock(m_mutex);
        return m_preselected;
    }
    bool shrunk() const {
        std::lock_guard lock(m_mutex);
        return m_shrunk;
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
    std::vector<std::string> m_captions;
    std::vector<std::pair<int, RowIcon>> m_icons;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_events;
    std::vector<Preselected> m_preselected;
    std::vector<bool> m_yesAnswers;
    bool m_yes = true;
    bool m_consent = true;
    bool m_shrunk = false;
};

}  // namespace updater::testing
