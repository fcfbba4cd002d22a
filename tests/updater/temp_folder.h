// A temporary folder for one test, removed with its content at the end (tests).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace updater::testing {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-updater-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // Writes `content` to path()/relative, creating folders on the way; returns the full path.
    std::string Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path full = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full.string();
    }
    std::string Read(const std::string& relative) const { return ReadFile(m_path + "/" + relative); }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// Every file and folder below `folder` but the sub-folder `skip` (a name at its top): relative path
// -> content, "/" for a folder.
inline std::map<std::string, std::string> Snapshot(const std::string& folder, const std::string& skip) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (relative == skip) {
            it.disable_recursion_pending();
            continue;
        }
        out[relative] = it->is_directory() ? "/" : TempFolder::ReadFile(it->path());
    }
    return out;
}

}  // namespace updater::testing
