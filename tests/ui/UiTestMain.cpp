#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

// The panel needs a widget application for the whole run. Tests never need a display: without a
// platform chosen (as when ctest lists the tests), the offscreen one is used.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
