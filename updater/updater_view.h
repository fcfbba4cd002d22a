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

// The button of a question that Enter presses.
enum class Preselected { kYes, kNo };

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

    // Caption of the update button ("立即更新", "更新中...", "更新完毕", "更新失败").
    virtual void SetUpdateButtonCaption(const std::string& caption) = 0;
    // Icon of row `row` (from 0) of the file list.
    virtual void SetRowIcon(int row, RowIcon icon) = 0;
    // A modal question titled "温馨提示" with Yes and No, `preselected` pressed by Enter; true for
    // Yes. False, whatever was pressed, once the updater is closing.
    virtual bool AskYesNo(const std::string& text, Preselected preselected) = 0;
    // A box titled "友情提醒" with one OK button that asks for consent: returns when the user has
    // answered (true for OK), or false when the updater is closing meanwhile.
    virtual bool AskConsent(const std::string& text) = 0;
    // A box titled "友情提醒" that closes by itself after `timeoutMs`; the caller goes on at once.
    virtual void ShowTimedMessage(const std::string& text, bool error, int timeoutMs) = 0;
    // Leaves only the banner and the progress bar in view (the self-update's download), with the
    // update button off until RestoreFromBanner (whatever the update list asks meanwhile).
    virtual void ShrinkToBanner() = 0;
    // Undoes ShrinkToBanner after a self-update that did not happen: the whole window again, and
    // the update button as the update list left it.
    virtual void RestoreFromBanner() = 0;
    // Says (or stops saying) in the window that the client is finishing its work before it ends.
    virtual void ShowClientFinishing(bool finishing) = 0;
};

}  // namespace updater
