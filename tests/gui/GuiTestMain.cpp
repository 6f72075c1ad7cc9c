#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// The window tests need a widget application for the whole run; without a platform chosen (as
// when ctest lists the tests) the offscreen one is used. The screenshot test starts its own
// program on a virtual X display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
