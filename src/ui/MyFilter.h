#pragma once

#include <QObject>

// Installed on the camera combo: a mouse press refills the camera list from the scene before the
// list opens. The press is never consumed.
class MyFilter : public QObject {
  public:
    ~MyFilter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
