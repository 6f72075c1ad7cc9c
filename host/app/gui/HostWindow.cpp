#include "HostWindow.h"

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <exception>

#include "HostDock.h"
#include "OutputPane.h"
#include "SceneView.h"
#include "TimeSlider.h"

namespace standin::gui {
namespace {

// The host's timers fire every few milliseconds (the plug-in asks for 5 ms).
constexpr int kPumpIntervalMs = 2;
// The scene view and slider redraw at about 60 frames per second.
constexpr int kDisplayIntervalMs = 16;
// After a stall (a modal box, a slow callback) the host skips the lost time instead of firing
// every timer it missed in one burst.
constexpr double kMaxPumpStepSeconds = 0.25;
// Menus are looked at every this many display ticks.
constexpr int kMenuEveryTicks = 6;

bool sameItems(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MenuItem& x, const MenuItem& y) {
                          return x.name == y.name && x.label == y.label && x.parent == y.parent &&
                                 x.command == y.command && x.params == y.params;
                      });
}

Qt::DockWidgetArea areaOf(const std::string& name) {
    if (name == "left") {
        return Qt::LeftDockWidgetArea;
    }
    if (name == "top") {
        return Qt::TopDockWidgetArea;
    }
    if (name == "bottom") {
        return Qt::BottomDockWidgetArea;
    }
    return Qt::RightDockWidgetArea;
}

Qt::DockWidgetAreas allowedAreasOf(const std::string& name) {
    if (name == "all" || name.empty()) {
        return Qt::AllDockWidgetAreas;
    }
    return areaOf(name);
}

// The widget a script names by object name: a window of its own (a panel not docked yet) first,
// then one docked before.
QWidget* widgetNamed(const std::string& name, const QWidget* host) {
    const QString wanted = QString::fromStdString(name);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != host && widget->objectName() == wanted) {
            return widget;
        }
    }
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == wanted && widget->parentWidget() != nullptr &&
            dynamic_cast<HostDock*>(widget->parentWidget()->parentWidget()) != nullptr) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent) {
    // The name scripts know the main window by ($gMainWindow).
    setObjectName("HostMainWindow");
    setWindowTitle(QStringLiteral("Stand-in host"));
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    windowsMenu_ = menuBar()->addMenu(QStringLiteral("&Windows"));
    // Plug-ins add their items to the main window's menu.
    QMenu* plugins = menuBar()->addMenu(QStringLiteral("&Plug-ins"));
    plugins->setObjectName("mainWindowMenu");
    menus_["mainWindowMenu"] = plugins;

    sceneView_ = new SceneView(this);
    setCentralWidget(sceneView_);

    outputPane_ = new OutputPane(this);
    auto* outputDock = new QDockWidget(QStringLiteral("Output"), this);
    outputDock->setObjectName("outputDock");
    outputDock->setWidget(outputPane_);
    addDockWidget(Qt::BottomDockWidgetArea, outputDock);
    windowsMenu_->addAction(outputDock->toggleViewAction());

    timeSlider_ = new TimeSlider(this);
    auto* timeBar = new QToolBar(QStringLiteral("Time slider"), this);
    timeBar->setObjectName("timeBar");
    timeBar->setMovable(false);
    timeBar->addWidget(timeSlider_);
    addToolBar(Qt::BottomToolBarArea, timeBar);
    windowsMenu_->addAction(timeBar->toggleViewAction());

    resize(1440, 920);
    resizeDocks({outputDock}, {150}, Qt::Vertical);

    standin::setWindowHooks(this);

    clock_.start();
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &HostWindow::pump);
    pumpTimer_.start(kPumpIntervalMs);
    connect(&displayTimer_, &QTimer::timeout, this, &HostWindow::refreshDisplay);
    displayTimer_.start(kDisplayIntervalMs);
    refreshMenus();
}

HostWindow::~HostWindow() {
    standin::setWindowHooks(nullptr);
}

void HostWindow::output(const OutputLine& line) {
    outputPane_->enqueue(line);
}

bool HostWindow::dock(const DockRequest& request) {
    QWidget* widget = widgetNamed(request.control, this);
    if (widget == nullptr) {
        return false;
    }
    QPointer<HostDock>& dock = docks_[request.layout];
    if (dock == nullptr) {
        const std::string title = !request.label.empty() ? request.label : request.layout;
        dock = new HostDock(QString::fromStdString(title), QString::fromStdString(request.layout),
                            this);
        dock->setObjectName(
            QString::fromStdString(request.dock.empty() ? request.layout : request.dock));
        dock->setAllowedAreas(allowedAreasOf(request.allowedArea));
        const Qt::DockWidgetArea area = areaOf(request.area);
        addDockWidget(area, dock);
        dock->setFloating(request.floating);
        windowsMenu_->addAction(dock->toggleViewAction());
        dock->adopt(widget);
        if (request.width > 0 && !request.floating) {
            const bool sideways = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
            resizeDocks({dock.data()}, {request.width}, sideways ? Qt::Horizontal : Qt::Vertical);
        }
        return true;
    }
    dock->adopt(widget);
    return true;
}

void HostWindow::pump() {
    if (pumping_) {
        return;
    }
    pumping_ = true;
    const double now = static_cast<double>(clock_.nsecsElapsed()) * 1e-9;
    const double step = std::min(now - pumpedTo_, kMaxPumpStepSeconds);
    pumpedTo_ = now;
    try {
        standin::advance(step);
    } catch (const std::exception& e) {
        // Nothing may leave a Qt event handler; the host says what went wrong and goes on.
        outputPane_->enqueue({OutputKind::Error, std::string("Host loop: ") + e.what()});
    } catch (...) {
        outputPane_->enqueue({OutputKind::Error, "Host loop: unknown exception."});
    }
    pumping_ = false;
}

void HostWindow::refreshDisplay() {
    sceneView_->refresh();
    timeSlider_->refresh();
    outputPane_->drain();
    if (++displayTicks_ % kMenuEveryTicks == 0) {
        refreshMenus();
    }
}

void HostWindow::refreshMenus() {
    const std::vector<MenuItem> items = standin::menuItems();
    if (sameItems(items, shownItems_)) {
        return;
    }
    shownItems_ = items;
    for (auto& [name, menu] : menus_) {
        // An item's command may still be running (a modal box spins this loop): its action goes
        // once control is back in the loop that triggered it.
        for (QAction* action : menu->actions()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    for (const MenuItem& item : items) {
        QMenu*& menu = menus_[item.parent];
        if (menu == nullptr) {
            menu = menuBar()->addMenu(QString::fromStdString(item.parent));
            menu->setObjectName(QString::fromStdString(item.parent));
        }
        auto* action = new QAction(QString::fromStdString(item.label), menu);
        menu->addAction(action);
        action->setObjectName(QString::fromStdString(item.name));
        // A menu item runs its command as a script would, with its parameters after it.
        const std::string script =
            item.params.empty() ? item.command : item.command + " " + item.params;
        connect(action, &QAction::triggered, this,
                [script] { MGlobal::executeCommand(MString(script.c_str()), false, false); });
    }
}

}  // namespace standin::gui
