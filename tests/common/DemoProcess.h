#pragma once

// Runs the orra-demo program for a test and collects what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace orra::test {

struct DemoRun {
    int exitCode = -1;  // -1 when the demo crashed or had to be killed
    std::string out;
    std::string err;
};

// Starts the demo at demoPath with arguments and waits up to timeoutMs for it to end; a demo that
// does not end is killed and fails the test.
inline DemoRun runDemo(const QString& demoPath, const QStringList& arguments,
                       int timeoutMs = 60000) {
    QProcess process;
    process.start(demoPath, arguments);
    DemoRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the demo did not finish";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

}  // namespace orra::test
