#include "HostDock.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace standin::gui {
namespace {

QList<QWidget*> paneWidgets(QWidget* pane) {
    return pane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

HostDock::HostDock(const QString& title, const QString& layoutName, QWidget* parent)
    : QDockWidget(title, parent) {
    pane_ = new QWidget(this);
    pane_->setObjectName(layoutName);
    layout_ = new QVBoxLayout(pane_);
    layout_->setContentsMargins(0, 0, 0, 0);
    pane_->installEventFilter(this);
    setWidget(pane_);
}

void HostDock::adopt(QWidget* widget) {
    // Clears the widget's window type too, so a dialog becomes a plain child of the pane.
    widget->setParent(pane_);
    layout_->addWidget(widget);
    widget->show();
    show();
    raise();
}

void HostDock::closeEvent(QCloseEvent* event) {
    // The panel goes with its dock (a panel closed this way is built anew by its command).
    // Closing one widget may delete others: each is looked at through a guarded pointer.
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : paneWidgets(pane_)) {
        widgets << widget;
    }
    for (const QPointer<QWidget>& widget : widgets) {
        if (widget != nullptr) {
            widget->close();
        }
    }
    QDockWidget::closeEvent(event);
}

bool HostDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_ && event->type() == QEvent::ChildRemoved &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        // The child is still counted while the event is delivered; look once it is gone.
        QPointer<HostDock> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self != nullptr && paneWidgets(self->pane_).isEmpty()) {
                    self->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
    return QDockWidget::eventFilter(watched, event);
}

}  // namespace standin::gui
