/*
 * Carries output lines from any thread to a read-only text pane. enqueue() appends to a bounded
 * queue under mutex_; drain(), which the display timer runs on the main thread, takes the whole
 * queue at once and appends each line with its colour and prefix. The oldest blocks leave the
 * document past kMaxShown.
 */
#include "OutputPane.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

#include <utility>

namespace standin::gui {
namespace {

// Lines waiting for the display timer; a burst beyond this drops its oldest lines.
constexpr std::size_t kMaxPending = 5000;
// Lines the pane keeps.
constexpr int kMaxShown = 20000;

}  // namespace

OutputPane::OutputPane(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("outputPane");
    setReadOnly(true);
    setMaximumBlockCount(kMaxShown);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void OutputPane::enqueue(const OutputLine& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full queue drops its oldest line and counts it: 5003 lines before one drain keep the last
    // 5000 and report 3.
    if (pending_.size() >= kMaxPending) {
        pending_.pop_front();
        ++dropped_;
    }
    pending_.push_back(line);
}

void OutputPane::drain() {
    std::deque<OutputLine> lines;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping under the lock keeps the slow document edits outside it, so enqueue() never
        // waits on them.
        lines.swap(pending_);
        std::swap(dropped, dropped_);
    }
    if (lines.empty() && dropped == 0) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Only a view already at the bottom follows the new lines; a user reading earlier output keeps
    // their place.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat info;
    QTextCharFormat warning;
    warning.setForeground(QColor(190, 120, 0));
    QTextCharFormat error;
    error.setForeground(QColor(200, 30, 30));
    const auto add = [&](const QString& text, const QTextCharFormat& format) {
        // There is no block break before the first line, so the document does not open with an
        // empty line.
        if (!document()->isEmpty()) {
            cursor.insertBlock();
        }
        cursor.insertText(text, format);
    };
    if (dropped > 0) {
        add(QStringLiteral("// %1 lines were too many to show.").arg(dropped), warning);
    }
    for (const OutputLine& line : lines) {
        const QString text = QString::fromStdString(line.text);
        switch (line.kind) {
            case OutputKind::Info:
                add(text, info);
                break;
            case OutputKind::Warning:
                add(QStringLiteral("// Warning: ") + text, warning);
                break;
            case OutputKind::Error:
                add(QStringLiteral("// Error: ") + text, error);
                break;
        }
    }
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}

}  // namespace standin::gui
