#pragma once
// The host's output lines (info, warnings, errors) as the script editor shows them.

#include <standin/HostRuntime.h>

#include <QPlainTextEdit>

#include <cstddef>
#include <deque>
#include <mutex>

namespace standin::gui {

class OutputPane : public QPlainTextEdit {
  public:
    explicit OutputPane(QWidget* parent = nullptr);

    // Any thread (the runtime hands lines over with its lock held): only queues the line.
    void enqueue(const OutputLine& line);
    // Shows the queued lines. Main thread.
    void drain();

  private:
    std::mutex mutex_;
    std::deque<OutputLine> pending_;  // guarded by mutex_
    std::size_t dropped_ = 0;         // guarded by mutex_: lines lost to a full queue
};

}  // namespace standin::gui
