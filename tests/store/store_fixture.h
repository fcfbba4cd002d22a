// Shared by the store tests: a ProgramState over a temporary data folder with counting hooks, and
// raw statements for building fixture databases.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/store/database.h"
#include "client/store/program_state.h"
#include "client/store/task_record.h"
#include "platform/message_box.h"
#include "tests/support/message_boxes.h"
#include "tests/support/task_builder.h"
#include "tests/support/temp_data_folder.h"

using vantorel::test_support::TempFolder;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        platform::ClearRecordedMessageBoxes();
    }
    void TearDown() override { state.reset(); }

    // A ProgramState over `data_folder` whose hooks count their calls.
    vantorel::ProgramState& MakeState(const std::string& data_folder) {
        state = std::make_unique<vantorel::ProgramState>(data_folder);
        state->SetStartMonitorsHook([this] { ++monitors_started; });
        state->SetRefreshGridHook([this] { ++grid_refreshes; });
        return *state;
    }
    vantorel::ProgramState& MakeState() { return MakeState(folder.path()); }

    // Runs statements on data.db of the folder through a connection of its own.
    void Sql(const std::vector<std::string>& statements) {
        vantorel::Database db;
        ASSERT_TRUE(db.Open(folder.file("data.db")));
        for (const auto& s : statements) ASSERT_TRUE(db.Execute(s)) << s;
    }

    static std::vector<std::string> Texts() { return vantorel::test_support::MessageBoxTexts(); }

    TempFolder folder{"vantorel-store"};
    std::unique_ptr<vantorel::ProgramState> state;
    std::atomic<int> monitors_started{0};
    std::atomic<int> grid_refreshes{0};
};
