// A temporary data folder for tests, and one with the program state over it.
//
// TempFolder makes a fresh folder under the system's temporary directory and removes it with
// everything in it at the end. TempDataFolder adds a ProgramState over that folder, with data.db
// opened and its tables made (unless asked not to), and can restart it as the program would.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "client/store/program_state.h"
#include "client/store/task_store.h"

namespace vantorel::test_support {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vantorel-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made (tests assert on it).
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

enum class OpenDatabase { kYes, kNo };

class TempDataFolder {
public:
    explicit TempDataFolder(OpenDatabase open = OpenDatabase::kYes,
                            const std::string& prefix = "vantorel-data")
        : m_folder(prefix) {
        Restart(open);
    }
    ~TempDataFolder() { m_state.reset(); }  // joins the database watch before the folder goes
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::string& path() const { return m_folder.path(); }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    ProgramState& state() { return *m_state; }

    // Shuts the current state, then makes a new one over the same folder, as a restart does.
    ProgramState& Restart(OpenDatabase open = OpenDatabase::kYes) {
        m_state.reset();
        m_state = std::make_unique<ProgramState>(m_folder.path());
        if (open == OpenDatabase::kYes) OpenAndPrepare(m_state->TaskDatabase(), m_state->TaskDatabasePath());
        return *m_state;
    }

private:
    TempFolder m_folder;
    std::unique_ptr<ProgramState> m_state;
};

}  // namespace vantorel::test_support
