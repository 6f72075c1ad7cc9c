#pragma once
// The stand-in host as a desktop program: a main window with the host's menus, the dock controls
// that scripts create, a scene view, a time slider and the output lines. It pumps the host loop
// (timers, playback, idle scripts) from the Qt main thread, the thread that loads the plug-ins.

#include <standin/HostWindow.h>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

class QDockWidget;
class QMenu;

namespace standin::gui {

class HostDock;
class OutputPane;
class SceneView;
class TimeSlider;

class HostWindow : public QMainWindow, public WindowHooks {
  public:
    // Installs itself as the runtime's window hooks; the destructor removes them.
    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    bool dock(const DockRequest& request) override;
    void output(const OutputLine& line) override;

    // One turn of the host loop: moves the host's clock on by the real time since the last turn.
    void pump();
    // Redraws the scene view and time slider, shows new output lines, follows the menus.
    void refreshDisplay();

    SceneView* sceneView() const { return sceneView_; }

  private:
    void refreshMenus();

    SceneView* sceneView_ = nullptr;
    TimeSlider* timeSlider_ = nullptr;
    OutputPane* outputPane_ = nullptr;
    QMenu* windowsMenu_ = nullptr;
    std::map<std::string, QMenu*> menus_;  // host menus by name ("mainWindowMenu", ...)
    std::vector<MenuItem> shownItems_;
    std::map<std::string, QPointer<HostDock>> docks_;  // by the pane layout they hold

    QTimer pumpTimer_;
    QTimer displayTimer_;
    QElapsedTimer clock_;
    double pumpedTo_ = 0.0;  // seconds of clock_ the host has been moved to
    bool pumping_ = false;   // a turn is in progress (a modal box inside it runs a nested loop)
    int displayTicks_ = 0;
};

}  // namespace standin::gui
