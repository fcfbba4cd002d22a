// What the updater's work shows: the seam between its core (protocol, downloads, install) and
// its window.
//
// The core calls these from whichever thread it runs on (the update-list thread, the self-update
// thread, a download's progress monitor, the UI thread); an implementation brings each call to
// its controls on the UI thread. Tests implement it with a recorder.
#pragma once

#include <string>

namespace updater {

// One file the server wants replaced, as its list names it.
struct UpdateListRow {
    std::string path_name;  // relative to the program folder, "/" between folders
    std::string md5;        // 32 lower-case hex digits of the new file
    std::string url;        // its download address
};

// Row icons of the file list.
enum class RowIcon { kListed = 0, kInstalled = 1, kNotInstalled = 2 };

class UpdaterView {
public:
    virtual ~UpdaterView() = default;

    // A modal box with one OK button titled "温馨提示"; returns when it is closed.
    virtual void ShowUpdateMessage(const std::string& text) = 0;
    // Appends a row to the file list, icon kListed.
    virtual void AddListRow(const UpdateListRow& row) = 0;
    virtual void SetUpdateButtonEnabled(bool enabled) = 0;
    // Position of the progress bar, 0..100.
    virtual void SetProgress(int percent) = 0;
};

}  // namespace updater
