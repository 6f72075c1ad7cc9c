/*
 * Builds a row of play and stop buttons, start and end labels, a slider and a frame label, and
 * keeps them in step with the host's animation control. The constructor wires play and stop to
 * playForward and stop, and the slider's value changes to setCurrentTime in UI units, then calls
 * refresh once to fill everything in. refresh reads the host's range, current time and playing
 * state as whole frames through frameOf, and updates the slider with its signals blocked so that
 * its own moves never set the host time.
 */
#include "TimeSlider.h"

#include <maya/MAnimControl.h>
#include <maya/MTime.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <climits>
#include <cmath>

namespace standin::gui {
namespace {

// A non-finite time becomes frame 0. Other times are clamped to half the int range and rounded, so
// 12.5 becomes 13. The clamp keeps last - first in refresh within int: at most INT_MAX/2 -
// INT_MIN/2, which equals INT_MAX.
int frameOf(const MTime& time) {
    const double value = time.as(MTime::uiUnit());
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::fmin(std::fmax(value, INT_MIN / 2), INT_MAX / 2)));
}

}  // namespace

TimeSlider::TimeSlider(QWidget* parent) : QWidget(parent) {
    setObjectName("timeSlider");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    play_ = new QToolButton(this);
    play_->setObjectName("playButton");
    play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play_->setToolTip(QStringLiteral("Play forward"));
    stop_ = new QToolButton(this);
    stop_->setObjectName("stopButton");
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stop_->setToolTip(QStringLiteral("Stop playback"));
    start_ = new QLabel(this);
    end_ = new QLabel(this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("timeSliderBar");
    slider_->setTickPosition(QSlider::TicksBelow);
    frame_ = new QLabel(this);
    frame_->setMinimumWidth(90);
    layout->addWidget(play_);
    layout->addWidget(stop_);
    layout->addWidget(start_);
    layout->addWidget(slider_, 1);
    layout->addWidget(end_);
    layout->addWidget(frame_);

    connect(play_, &QToolButton::clicked, this, [] { MAnimControl::playForward(); });
    connect(stop_, &QToolButton::clicked, this, [] { MAnimControl::stop(); });
    // Only the user's moves set the time; refresh() sets the slider with its signals blocked.
    connect(slider_, &QSlider::valueChanged, this,
            [](int frame) { MAnimControl::setCurrentTime(MTime(frame, MTime::uiUnit())); });
    refresh();
}

void TimeSlider::refresh() {
    const int first = frameOf(MAnimControl::minTime());
    const int last = frameOf(MAnimControl::maxTime());
    const int current = frameOf(MAnimControl::currentTime());
    const bool playing = MAnimControl::isPlaying();
    slider_->blockSignals(true);
    // The range, ticks and labels are only touched when the range changed. Ticks fall about a
    // twentieth of the range apart and at least one frame apart: for 1 to 120 that is 119 / 20 =
    // 5.
    if (slider_->minimum() != first || slider_->maximum() != last) {
        slider_->setRange(first, last);
        slider_->setTickInterval(std::max(1, (last - first) / 20));
        start_->setText(QString::number(first));
        end_->setText(QString::number(last));
    }
    // While the user holds the slider, the host's time does not pull it away from under the mouse.
    if (!slider_->isSliderDown() && slider_->value() != current) {
        slider_->setValue(current);
    }
    slider_->blockSignals(false);
    frame_->setText(QStringLiteral("frame %1").arg(current));
    // Only one of play and stop is enabled at a time, following whether the host is playing.
    play_->setEnabled(!playing);
    stop_->setEnabled(playing);
}

}  // namespace standin::gui
