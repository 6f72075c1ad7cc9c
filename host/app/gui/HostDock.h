#pragma once
// A dock control made by "dockControl": it holds one pane layout, the widgets that
// "control -e -parent" moved into it. Closing the dock closes those widgets; once the last one is
// gone (closed, or deleted by its plug-in) the dock goes too.

#include <QDockWidget>

class QVBoxLayout;

namespace standin::gui {

class HostDock : public QDockWidget {
  public:
    HostDock(const QString& title, const QString& layoutName, QWidget* parent);

    // Moves widget into the pane (out of wherever it was) and shows it.
    void adopt(QWidget* widget);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* pane_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace standin::gui
