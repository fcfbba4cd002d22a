// Shared by the store tests: a temporary data folder, a ProgramState over it with counting hooks,
// raw statements for building fixture databases, and the message boxes shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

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

namespace vantorel {
// Failures show a task as its row texts.
inline void PrintTo(const TaskRecord& t, std::ostream* os) {
    const auto row = TaskRowValues(t);
    for (size_t i = 0; i < kTaskColumnCount; ++i) *os << kTaskColumns[i] << "=" << row[i] << " ";
    *os << "gdsj=" << t.gdsj << " cfsj=" << t.cfsj;
}
}  // namespace vantorel

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-store-XXXXXX").string();
        if (mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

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

    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& call : platform::RecordedMessageBoxes()) texts.push_back(call.text);
        return texts;
    }

    TempFolder folder;
    std::unique_ptr<vantorel::ProgramState> state;
    std::atomic<int> monitors_started{0};
    std::atomic<int> grid_refreshes{0};
};
