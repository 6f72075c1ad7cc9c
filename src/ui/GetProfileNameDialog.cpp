/*
 * Builds a modal dialog with a right-aligned "Profile Name" label and field above OK and Cancel
 * buttons. OK accepts the dialog and Cancel rejects it; enteredText reads the field afterwards.
 */
#include "ui/GetProfileNameDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

GetProfileNameDialog::GetProfileNameDialog(QWidget* parent)
    : QDialog(parent), nameEdit_(new QLineEdit(this)) {
    auto* label = new QLabel(QStringLiteral("Profile Name"), this);
    label->setAlignment(Qt::AlignRight);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setAutoDefault(true);
    // OK is the default button, so pressing Enter in the name field accepts the dialog.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);

    // The top layout is installed on the dialog and takes ownership of the two grid layouts added
    // to it below.
    auto* top = new QVBoxLayout(this);
    auto* nameRow = new QGridLayout;
    nameRow->addWidget(label, 0, 0, Qt::AlignRight);
    nameRow->addWidget(nameEdit_, 0, 1, Qt::AlignLeft);
    auto* buttonRow = new QGridLayout;
    buttonRow->addWidget(ok, 0, 0, Qt::AlignHCenter);
    buttonRow->addWidget(cancel, 0, 1, Qt::AlignHCenter);
    top->addLayout(nameRow);
    top->addLayout(buttonRow);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString GetProfileNameDialog::enteredText() const {
    return nameEdit_->text();
}
