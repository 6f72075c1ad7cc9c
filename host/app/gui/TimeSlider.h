#pragma once
// The host's time slider: the playback range, the current frame, and play and stop, all bound to
// the host's animation control.

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace standin::gui {

class TimeSlider : public QWidget {
  public:
    explicit TimeSlider(QWidget* parent = nullptr);
    // Follows the host's time and range. Main thread.
    void refresh();

  private:
    QToolButton* play_ = nullptr;
    QToolButton* stop_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* start_ = nullptr;
    QLabel* end_ = nullptr;
    QLabel* frame_ = nullptr;
};

}  // namespace standin::gui
