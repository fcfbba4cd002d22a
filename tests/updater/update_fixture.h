// A program folder, the fake update server (HTTPS, trusted) and short time limits (tests).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/settings.h"
#include "tests/fakes/fake_update_server.h"
#include "tests/updater/temp_folder.h"
#include "updater/update_protocol.h"
#include "updater/updater_tuning.h"

namespace updater::testing {

class UpdateServerFixture : public ::testing::Test {
protected:
    static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

    void SetUp() override {
        m_savedSettings = platform::GetSettings();
        m_savedTuning = GetTuning();
        m_server = std::make_unique<fakes::FakeUpdateServer>();
        m_server->SetKey(kKey);
        platform::MutableSettings().update_list_url = m_server->list_url();
        platform::MutableSettings().update_notes_url = m_server->notes_url();
        // Room for a loaded machine (sanitizers, parallel tests); tests of a stalling server
        // shorten them with ShortLimits.
        MutableTuning().request_timeout_seconds = 5;
        MutableTuning().download_connect_timeout_ms = 5000;
        MutableTuning().download_idle_timeout_ms = 5000;
        m_context.update_key = kKey;
        m_context.command_line_args = {kKey};
        m_context.program_folder = m_folder.path() + "/prog";
        m_context.own_file_name = "UpDate";
        m_context.main_program_name = "VantorelClient";
        m_context.data_folder = m_context.program_folder;
        m_context.download_folder = m_folder.path() + "/downloads";
        std::filesystem::create_directories(m_context.program_folder);
        std::filesystem::create_directories(m_context.download_folder);
    }
    void TearDown() override {
        m_server.reset();
        platform::MutableSettings() = m_savedSettings;
        MutableTuning() = m_savedTuning;
    }

    // Time limits short enough for a stalling server to be given up on quickly.
    static void ShortLimits() {
        MutableTuning().request_timeout_seconds = 2;
        MutableTuning().download_idle_timeout_ms = 2000;
    }

    TempFolder m_folder;
    fakes::TrustTestCa m_trust;
    std::unique_ptr<fakes::FakeUpdateServer> m_server;
    UpdaterContext m_context;

private:
    platform::Settings m_savedSettings;
    Tuning m_savedTuning;
};

}  // namespace updater::testing
