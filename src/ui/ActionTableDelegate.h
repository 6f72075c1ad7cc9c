#pragma once

#include <QItemDelegate>

class Mediator;

// Editors of the controller tables: a combo of action names for the Action column, a line edit
// for the others. Committing writes the change into the Mediator's current profile as well as the
// table, so a new mapping takes effect at the next controller poll. Main thread only.
class ActionTableDelegate : public QItemDelegate {
    Q_OBJECT

  public:
    // Column numbers of a controller table.
    enum Column { kNameColumn = 0, kActionColumn = 1, kParamColumn = 2, kValueColumn = 3 };

    // mediator must outlive the delegate.
    explicit ActionTableDelegate(Mediator& mediator, QObject* parent = nullptr);
    ~ActionTableDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

  public slots:
    // Commits and closes the line edit that sent the signal.
    void commitAndCloseEditor();

  private:
    Mediator& mediator_;
};
