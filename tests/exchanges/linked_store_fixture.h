// For the order, monitor and error-log tests: a program state over a temporary data folder with
// data.db open, a linked account, and that folder as the data directory (Error.txt), installed as
// vantorel::Globals() for the fixture's lifetime, with request limits of its own that LinkedAccount
// hands out (as the program's). Also reads back what the error log wrote.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/exchanges/exchange_state.h"
#include "client/store/program_state.h"
#include "client/store/task_store.h"
#include "platform/settings.h"
#include "tests/support/program_limits_fixture.h"
#include "tests/support/temp_data_folder.h"

class LinkedStore {
public:
    explicit LinkedStore(const std::string& exchange = {}, const std::string& key = "K",
                         const std::string& secret = "S") {
        m_folder = m_temp.path();
        m_state = std::make_unique<vantorel::ProgramState>(m_folder);
        vantorel::OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath());
        m_state->SetAccount({exchange, key, secret});
        m_previous = vantorel::HaveGlobals() ? &vantorel::Globals() : nullptr;
        vantorel::SetGlobals(m_state.get());
        m_saved_data_dir = platform::MutableSettings().data_dir;
        platform::MutableSettings().data_dir = m_folder;
        exchanges::ResetExchangeState();
    }
    ~LinkedStore() {
        exchanges::ResetExchangeState();
        platform::MutableSettings().data_dir = m_saved_data_dir;
        vantorel::SetGlobals(m_previous);
        m_state.reset();
    }
    LinkedStore(const LinkedStore&) = delete;
    LinkedStore& operator=(const LinkedStore&) = delete;

    vantorel::ProgramState& state() { return *m_state; }
    const std::string& folder() const { return m_folder; }
    void Link(const std::string& exchange, const std::string& key = "K", const std::string& secret = "S") {
        m_state->SetAccount({exchange, key, secret});
    }

    // The Error_Info rows, oldest first, by column name.
    std::vector<std::map<std::string, std::string>> ErrorRows() {
        std::vector<std::map<std::string, std::string>> rows;
        auto set = m_state->TaskDatabase().Query("SELECT * FROM Error_Info ORDER BY id");
        if (!set.RewindAndCount()) return rows;
        for (set.NextRow(); !set.End(); set.NextRow()) {
            std::map<std::string, std::string> row;
            for (const char* column :
                 {"Trading_market", "currency", "object", "attribute", "content", "Parameter", "CreatedTime"})
                row[column] = set.FieldText(column);
            rows.push_back(row);
        }
        return rows;
    }

    std::string ErrorFileText() const {
        std::ifstream in(m_folder + "/Error.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool ErrorFileExists() const { return std::filesystem::exists(m_folder + "/Error.txt"); }
    // The lines of Error.txt, first line first (each ended by LF).
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ErrorFileText());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    vantorel::test_support::TempFolder m_temp{"vantorel-exchanges"};
    std::string m_folder;
    std::unique_ptr<vantorel::ProgramState> m_state;
    vantorel::ProgramState* m_previous = nullptr;
    std::string m_saved_data_dir;
    fakes::ProgramLimits m_limits;
};
