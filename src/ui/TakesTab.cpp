/*
 * Builds the Takes tab's table and buttons, and keeps the table in step with the take log, which
 * is read through TakeArchive from the Mediator's takes folder. refresh() rereads the whole log,
 * lists it newest first and notes the Mediator's last take number, so refreshIfNewTake() rereads
 * only when that number moves. Selecting a row enables the key button, which passes that row's
 * take number to the Mediator. The folder button hands the folder to a replaceable opener, and the
 * check box writes straight to the Mediator.
 */
#include "ui/TakesTab.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"

namespace {

// Column indexes into the table; kColumnCount sizes it and must stay last, matching the five
// header labels set in the constructor.
enum Column { kNumber, kStart, kLength, kCamera, kResult, kColumnCount };

bool openWithDesktop(const QString& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Shared by every TakesTab; setFolderOpener swaps it, and a null opener brings back the desktop
// one.
TakesTab::FolderOpener folderOpener = &openWithDesktop;

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Cells are selectable but not editable, so the Number cell's text stays the take number that
    // keyOntoCameraClicked reads.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

void TakesTab::setFolderOpener(FolderOpener opener) {
    folderOpener = opener != nullptr ? opener : &openWithDesktop;
}

TakesTab::TakesTab(Mediator& mediator, QWidget* parent) : QWidget(parent), mediator_(mediator) {
    setObjectName("tabTakes");
    table_ = new QTableWidget(0, kColumnCount, this);
    table_->setObjectName("takesTable");
    table_->setHorizontalHeaderLabels({"Take", "Start", "Length", "Camera", "Result"});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setStretchLastSection(true);

    keyButton_ = new QPushButton("Key onto camera", this);
    keyButton_->setObjectName("keyOntoCameraButton");
    keyButton_->setEnabled(false);
    folderButton_ = new QPushButton("Show folder", this);
    folderButton_->setObjectName("showFolderButton");
    keepCamerasCheck_ = new QCheckBox("Keep each take as its own camera", this);
    keepCamerasCheck_->setObjectName("keepTakeCamerasCheck");
    keepCamerasCheck_->setChecked(mediator_.keepTakeCameras());

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(keyButton_);
    buttons->addWidget(folderButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    layout->addWidget(keepCamerasCheck_);

    connect(keyButton_, SIGNAL(clicked(bool)), this, SLOT(keyOntoCameraClicked()));
    connect(folderButton_, SIGNAL(clicked(bool)), this, SLOT(showFolderClicked()));
    connect(keepCamerasCheck_, SIGNAL(stateChanged(int)), this, SLOT(keepTakeCamerasChanged(int)));
    connect(table_, SIGNAL(itemSelectionChanged()), this, SLOT(selectionChanged()));
    // Runs after the signals are connected; its selectionChanged() call sets the key button for
    // the freshly filled table.
    refresh();
}

void TakesTab::refresh() {
    // Noted even when the log cannot be read, so refreshIfNewTake does not reread on every tick
    // until another take is kept.
    shownLastTake_ = mediator_.lastTake().number;
    std::vector<TakeEntry> entries;
    const QString folder = QString::fromStdString(mediator_.takesFolder());
    // With no folder or a failed read, the table is emptied rather than showing a partial list.
    if (folder.isEmpty() || TakeArchive(folder.toStdString()).readLog(&entries) != 0) {
        entries.clear();
    }
    table_->setRowCount(static_cast<int>(entries.size()));
    // The newest take first.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TakeEntry& e = entries[entries.size() - 1 - i];
        const int row = static_cast<int>(i);
        // An inverted range counts as 0 frames; firstFrame 10 and lastFrame 19 give "10 fr".
        const int frames = e.lastFrame >= e.firstFrame ? e.lastFrame - e.firstFrame + 1 : 0;
        table_->setItem(row, kNumber, cell(QString::number(e.number)));
        table_->setItem(
            row, kStart,
            cell(e.firstTimecode.empty() ? QString("-") : QString::fromStdString(e.firstTimecode)));
        table_->setItem(row, kLength, cell(QString("%1 fr").arg(frames)));
        table_->setItem(row, kCamera, cell(QString::fromStdString(e.camera)));
        table_->setItem(row, kResult, cell(QString::fromStdString(e.result)));
    }
    selectionChanged();
}

void TakesTab::refreshIfNewTake() {
    if (mediator_.lastTake().number != shownLastTake_) {
        refresh();
    }
}

void TakesTab::selectionChanged() {
    keyButton_->setEnabled(!table_->selectedItems().isEmpty());
}

void TakesTab::keyOntoCameraClicked() {
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    if (chosen.isEmpty()) {
        return;
    }
    // Whole rows are selected one at a time, so the first selected item's row leads to the Number
    // column, whichever cell was clicked.
    const QTableWidgetItem* number = table_->item(chosen.front()->row(), kNumber);
    if (number != nullptr) {
        (void)mediator_.keyTakeOntoCamera(number->text().toInt());
    }
}

void TakesTab::showFolderClicked() {
    const std::string folder = mediator_.takesFolder();
    // Logged both when no folder is set and when the opener reports that it could not open it.
    if (folder.empty() || !folderOpener(QString::fromStdString(folder))) {
        Mediator::log("[Mediator] Cannot show the takes folder %s", folder.c_str());
    }
}

void TakesTab::keepTakeCamerasChanged(int state) {
    mediator_.setKeepTakeCameras(state == Qt::Checked);
}
