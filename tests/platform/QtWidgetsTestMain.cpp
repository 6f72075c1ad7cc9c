#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// Widget tests need a widget application for the whole run. Without a platform chosen (as when
// ctest lists the tests) the offscreen one is used; a test that needs a display starts its own
// program on a virtual X display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
