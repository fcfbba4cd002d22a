// main() of the updater's GUI tests: a QApplication on the platform of the environment (offscreen
// under CTest), waits on the UI thread running nested event loops, message boxes recorded.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/message_pump.h"
#include "platform/qt/qt_message_pump.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::QtMessagePump pump;
    platform::SetMessagePump(&pump);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    platform::SetMessagePump(nullptr);
    return result;
}
