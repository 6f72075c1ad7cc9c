#include "ui/TextRoom.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QRadioButton>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

constexpr int kLabelGap = 4;   // between a label's text and its field
constexpr int kButtonGap = 2;  // between a button's text and the next button
// A text that cannot get the room it needs is drawn smaller, but not below this.
constexpr double kSmallestPoints = 6.0;
constexpr double kPointStep = 0.5;

bool overlapsVertically(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The first free column left of self: the right edge (plus gap) of the nearest sibling on its
// rows that ends before it starts, or 0.
int leftLimit(const QWidget* self, const QList<QWidget*>& siblings, int gap) {
    const QRect place = self->geometry();
    int limit = 0;
    for (const QWidget* other : siblings) {
        const QRect r = other->geometry();
        if (other != self && overlapsVertically(r, place) && r.right() < place.left()) {
            limit = std::max(limit, r.right() + 1 + gap);
        }
    }
    return limit;
}

// The end (exclusive, less gap) of the free room right of self's start: the left edge of the
// nearest sibling on its rows that starts after it, even one the form lets self run under. The
// container's own width is not known before it is laid out; a text running past it is cut where
// it would have been anyway.
int rightLimit(const QWidget* self, const QList<QWidget*>& siblings, int gap) {
    const QRect place = self->geometry();
    int limit = std::numeric_limits<int>::max();
    for (const QWidget* other : siblings) {
        const QRect r = other->geometry();
        if (other != self && overlapsVertically(r, place) && r.left() > place.left()) {
            limit = std::min(limit, r.left() - gap);
        }
    }
    return limit;
}

// A smaller font for a text that could not be given its room; a font sized in pixels is left.
void shrinkToFit(QWidget* widget) {
    QFont font = widget->font();
    while (widget->sizeHint().width() > widget->width() && font.pointSizeF() > kSmallestPoints) {
        font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() - kPointStep));
        widget->setFont(font);
    }
}

// Grows to the left: the right edge is where the field starts and stays, unless the form lets
// the label run under its field, where it ends before the field instead.
void growLabelLeft(QLabel* label, const QList<QWidget*>& siblings) {
    const int need = label->sizeHint().width();
    const QRect place = label->geometry();
    if (need <= place.width()) {
        return;
    }
    const int right = std::min(place.x() + place.width(), rightLimit(label, siblings, kLabelGap));
    const int left = std::max(leftLimit(label, siblings, kLabelGap), right - need);
    label->setGeometry(left, place.y(), right - left, place.height());
    shrinkToFit(label);
}

// Grows to the right: the indicator stays where the form puts it.
void growButtonRight(QAbstractButton* button, const QList<QWidget*>& siblings) {
    const int need = button->sizeHint().width();
    const QRect place = button->geometry();
    if (button->text().isEmpty() || need <= place.width()) {
        return;
    }
    const int right = std::min(place.x() + need, rightLimit(button, siblings, kButtonGap));
    button->resize(std::max(place.width(), right - place.x()), place.height());
    shrinkToFit(button);
}

// A form's layout holder keeps the width the form gives it: a label wider than that wraps.
void wrapLabelsOf(QWidget* holder) {
    for (QLabel* label : holder->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        label->ensurePolished();
        if (!label->wordWrap() && label->sizeHint().width() > holder->width()) {
            label->setWordWrap(true);
        }
    }
}

bool isInLayout(QWidget* widget, QWidget* container) {
    return container->layout() != nullptr && container->layout()->indexOf(widget) >= 0;
}

}  // namespace

void makeRoomForTexts(QWidget* container) {
    const QList<QWidget*> siblings =
        container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : siblings) {
        child->ensurePolished();
        if (isInLayout(child, container)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(child)) {
            growLabelLeft(label, siblings);
        } else if (qobject_cast<QCheckBox*>(child) != nullptr ||
                   qobject_cast<QRadioButton*>(child) != nullptr) {
            // Push buttons keep their size: their texts are padded with blanks to fill it.
            growButtonRight(static_cast<QAbstractButton*>(child), siblings);
        } else if (child->layout() != nullptr) {
            wrapLabelsOf(child);
        }
    }
}
