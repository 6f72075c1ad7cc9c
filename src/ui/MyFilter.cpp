#include "ui/MyFilter.h"

#include <QEvent>

#include "ui/OrraDialog.h"

MyFilter::~MyFilter() = default;

bool MyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched != nullptr &&
        watched->parent() != nullptr) {
        // The combo sits in the connection group, which sits in the dialog.
        if (auto* dialog = qobject_cast<OrraDialog*>(watched->parent()->parent())) {
            dialog->refreshMayaCameraCombo();
        }
    }
    return false;  // the press still opens the list, now refilled
}
