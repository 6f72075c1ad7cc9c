/*
 * Runs one Qt application around a HostWindow and drives it with timers: start() runs on the first
 * turn of the event loop, an optional repeating timer answers modal dialogs, and an optional
 * single shot takes the screenshot and quits. The window lives in an inner block, so finish() runs
 * after exec() returns but before the window is destroyed. The result keeps the first failure: a
 * nonzero start() result, then a failed screenshot, then finish()'s result.
 */
#include "HostSession.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "HostWindow.h"

namespace standin::gui {
namespace {

// How long an unattended run leaves a dialog up, so that it is drawn and can be seen.
constexpr int kDialogShownMs = 300;
constexpr double kHostFontPoints = 8.0;

// Fired by the dialog timer, it acts only on a visible QDialog that is the active modal widget. A
// message box is logged and clicked through its Escape button; a box without one, or any other
// dialog, is rejected.
void closeModalDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr || !dialog->isVisible()) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        MGlobal::displayInfo(MString("[host] Dialog answered unattended: ") +
                             box->text().toStdString().c_str());
        if (box->escapeButton() != nullptr) {
            box->escapeButton()->click();
            return;
        }
    }
    dialog->reject();
}

// The window as the screen shows it; where the platform cannot read the screen, as it paints.
QPixmap shoot(HostWindow& window) {
    QScreen* screen = window.windowHandle() != nullptr ? window.windowHandle()->screen()
                                                       : QGuiApplication::primaryScreen();
    // Only the xcb platform reads the window from the screen. A null shot there, or any other
    // platform, falls back to grab(), which renders the widget itself.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen != nullptr) {
        QPixmap shot = screen->grabWindow(window.winId());
        if (!shot.isNull()) {
            return shot;
        }
    }
    return window.grab();
}

}  // namespace

int runHostSession(int& argc, char** argv, const HostSessionOptions& options,
                   const std::function<int()>& start, const std::function<int()>& finish) {
    QApplication app(argc, argv);
    // The host's interface font is small; panels laid out at fixed positions for it would clip
    // their labels in a larger desktop font.
    QFont font = QApplication::font();
    font.setPointSizeF(kHostFontPoints);
    QApplication::setFont(font);
    int result = 0;
    bool shotFailed = false;
    {
        HostWindow window;
        window.show();

        QTimer dialogCloser;
        if (options.closeDialogs) {
            QObject::connect(&dialogCloser, &QTimer::timeout, &closeModalDialog);
            dialogCloser.start(kDialogShownMs);
        }
        // A zero delay runs start() once exec() is looping. A nonzero result ends the loop at
        // once, and result keeps it so that finish() cannot replace it.
        QTimer::singleShot(0, &window, [&] {
            result = start();
            if (result != 0) {
                QApplication::exit(result);
            }
        });
        if (options.seconds > 0.0) {
            QTimer::singleShot(static_cast<int>(options.seconds * 1000.0), &window, [&] {
                if (!options.screenshot.empty()) {
                    const QPixmap shot = shoot(window);
                    shotFailed =
                        shot.isNull() || !shot.save(QString::fromStdString(options.screenshot));
                    std::fprintf(shotFailed ? stderr : stdout, "orra-host: screenshot %s %s\n",
                                 shotFailed ? "not written:" : "written to",
                                 options.screenshot.c_str());
                }
                QApplication::quit();
            });
        }
        app.exec();
        const int finished = finish();
        // For example, start() returning 0 with a failed shot gives 1 whatever finish() returns;
        // start() returning 3 gives 3.
        if (result == 0) {
            result = shotFailed ? 1 : finished;
        }
    }
    return result;
}

}  // namespace standin::gui
