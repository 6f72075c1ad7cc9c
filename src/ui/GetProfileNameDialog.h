#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for the name of a new profile; shown modally by the controller tab's New button.
class GetProfileNameDialog : public QDialog {
  public:
    explicit GetProfileNameDialog(QWidget* parent);

    // The name as typed (no check here: the caller decides what it accepts).
    QString enteredText() const;

  private:
    QLineEdit* nameEdit_;  // owned by the dialog
};
