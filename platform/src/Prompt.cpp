/*
 * Sends every prompt either to an installed Prompter or to a modal Qt message box, and converts
 * between the program's button bits and Qt's standard buttons through one shared table. The
 * installed prompter is a plain file-level pointer with no locking, so setPrompter and prompt must
 * run on the same thread. With no prompter and no widget application, the prompt is printed to
 * stderr and comes back unanswered.
 */
#include "platform/Prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace orra::platform {
namespace {

Prompter* installedPrompter = nullptr;  // main thread only

struct ButtonPair {
    PromptButton ours;
    QMessageBox::StandardButton qt;
};

// One row per PromptButton bit. toQtButtons, toQtButton and fromQtButton all scan this table, so a
// row added here is known to all three conversions.
const ButtonPair kButtons[] = {
    {Ok, QMessageBox::Ok}, {Cancel, QMessageBox::Cancel}, {Yes, QMessageBox::Yes},
    {No, QMessageBox::No}, {Retry, QMessageBox::Retry},
};

QMessageBox::Icon toQtIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Information:
            return QMessageBox::Information;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Critical:
            return QMessageBox::Critical;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Ors together the Qt button of every set bit and drops bits that have no row. For example,
// Ok|Retry (1|16 = 17) gives Qt's Ok and Retry buttons, and 0 gives none.
QMessageBox::StandardButtons toQtButtons(unsigned buttons) {
    QMessageBox::StandardButtons result = QMessageBox::NoButton;
    for (const ButtonPair& pair : kButtons) {
        if ((buttons & pair.ours) != 0) {
            result |= pair.qt;
        }
    }
    return result;
}

QMessageBox::StandardButton toQtButton(PromptButton button) {
    for (const ButtonPair& pair : kButtons) {
        if (pair.ours == button) {
            return pair.qt;
        }
    }
    return QMessageBox::NoButton;
}

// exec() returns the pressed standard button as an int; any value without a row in the table maps
// to NoButton.
PromptButton fromQtButton(int button) {
    for (const ButtonPair& pair : kButtons) {
        if (pair.qt == button) {
            return pair.ours;
        }
    }
    return NoButton;
}

}  // namespace

PromptButton prompt(const PromptRequest& request) {
    if (installedPrompter != nullptr) {
        return installedPrompter->ask(request);
    }
    // A message box without a widget application aborts the process; report the prompt as
    // unanswered instead, and keep its text visible.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "[prompt, no display] %s: %s\n", request.title.c_str(),
                     request.text.c_str());
        return NoButton;
    }
    QMessageBox box(toQtIcon(request.icon), QString::fromStdString(request.title),
                    QString::fromStdString(request.text), toQtButtons(request.buttons));
    // NoButton leaves Qt's own choice of default button in place.
    if (request.defaultButton != NoButton) {
        box.setDefaultButton(toQtButton(request.defaultButton));
    }
    // Blocks in a nested event loop until the box is closed.
    return fromQtButton(box.exec());
}

void setPrompter(Prompter* prompter) {
    installedPrompter = prompter;
}

}  // namespace orra::platform
