/*
 * Supplies the item editors for the controller tables and writes each committed edit both into the
 * table model and, under the profile lock, into the matching input of the Mediator's live profile.
 * createEditor reads the input type stored in the cell and offers a combo of axis or button action
 * names for the Action column, and a line edit for every other column. setEditorData selects the
 * combo entry that matches the cell text, or fills the line edit with it. setModelData uses the
 * map index stored in the cell and the row number to find the live input it updates.
 * commitAndCloseEditor lets a line edit's signal end the edit.
 */
#include "ui/ActionTableDelegate.h"

#include <QComboBox>
#include <QLineEdit>

#include <string>

#include "controllers/ControllerProfile.h"
#include "mediator/Mediator.h"

ActionTableDelegate::ActionTableDelegate(Mediator& mediator, QObject* parent)
    : QItemDelegate(parent), mediator_(mediator) {}

ActionTableDelegate::~ActionTableDelegate() = default;

QWidget* ActionTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                           const QModelIndex& index) const {
    // Any column other than Action gets a line edit; buildControllerTab gives the Name and Value
    // cells only Qt::ItemIsEnabled, so in practice this serves the Parameter column.
    if (index.column() != kActionColumn) {
        return new QLineEdit(parent);
    }
    // Entry k is action k, so the combo's index is the ActionID.
    auto* combo = new QComboBox(parent);
    // Qt::UserRole holds the input's Type, as buildControllerTab stores it. Type 0 fills axis
    // names and 1 fills button names. Any other type leaves the combo empty, so its current index
    // stays -1 and setModelData then writes nothing.
    const int type = index.data(Qt::UserRole).toInt();
    if (type == 0) {
        for (int k = 0; k < ControllerService::kAxisActionCount; ++k) {
            combo->addItem(QString::fromLatin1(ControllerService::axisActionNames[k]));
        }
    } else if (type == 1) {
        for (int k = 0; k < ControllerService::kButtonActionCount; ++k) {
            combo->addItem(QString::fromLatin1(ControllerService::buttonActionNames[k]));
        }
    }
    return combo;
}

void ActionTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.model()->data(index, Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // When no entry matches, as with the empty text actionName gives for an unknown id, the
        // combo keeps its current entry, which is the first one once items have been added.
        const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0) {
            combo->setCurrentIndex(found);
        }
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
    }
}

void ActionTableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    // Qt::UserRole + 1 holds the map's position in the profile's ControllerMaps list, as
    // buildControllerTab numbers them. A cell without that data reads as 0.
    const int mapIndex = index.data(Qt::UserRole + 1).toInt();
    // The input is edited in place while the capture server may be running its actions.
    const auto profileLock = mediator_.controllers().lockProfile();
    // None when the map or row is gone from the live profile: then only the cell changes.
    OrraInputMap* input = mediator_.controllers().inputAt(mapIndex, index.row());
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // An empty combo (from an unknown input type) commits nothing, not even to the cell.
        if (combo->currentIndex() < 0) {
            return;
        }
        // The cell is written before the null check, so the table shows the choice even when the
        // live profile no longer has this input.
        model->setData(index, combo->currentText(), Qt::EditRole);
        if (input == nullptr) {
            return;
        }
        if (index.column() == kActionColumn) {
            input->ActionID = combo->currentIndex();
        } else if (index.column() == kParamColumn) {
            input->Param = combo->currentText().toLatin1().toStdString();
        }
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text(), Qt::EditRole);
        if (index.column() == kParamColumn && input != nullptr) {
            std::string param = edit->text().toLatin1().toStdString();
            // Text longer than kMaxTextLength characters is cut to that length in the profile
            // only; the cell keeps the full text written just above.
            if (param.size() > OrraInputMap::kMaxTextLength) {
                param.resize(OrraInputMap::kMaxTextLength);
            }
            input->Param = param;
        }
    }
}

void ActionTableDelegate::commitAndCloseEditor() {
    // sender() is the object whose signal invoked this slot. A direct call, or a sender that is
    // not a QLineEdit, does nothing.
    auto* editor = qobject_cast<QLineEdit*>(sender());
    if (editor == nullptr) {
        return;
    }
    // commitData comes first, so setModelData runs while the editor still exists and before
    // closeEditor ends the edit.
    emit commitData(editor);
    emit closeEditor(editor);
}
