// main() of the chart's GUI tests: a QApplication on the offscreen platform (or the one the
// environment names, such as xcb under xvfb-run), with the platform seams of the real client and
// the web view part where the build puts it.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/program_part.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallQtPlatform();
    platform::SetProgramPartsFolder(VANTOREL_PARTS_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Views closed during the tests go while WebEngine still runs, as the client's event loop does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::UninstallQtPlatform();
    return result;
}
