// The Qt implementations of the platform seams, registered by the GUI programs at start.
//
// Installs the UI thread's message pump (nested event loops for waits), the UI poster (queued
// calls on the UI thread), the message box (QMessageBox), the sound player (Qt Multimedia), the
// desktop opener (QDesktopServices) and, when the desktop's Secret Service answers, the keychain
// secret store. UninstallQtPlatform undoes it before QApplication goes away.
#pragma once

namespace platform {

// Call on the UI thread after QApplication exists.
void InstallQtPlatform();
void UninstallQtPlatform();

}  // namespace platform
