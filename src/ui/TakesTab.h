#pragma once

#include <QString>
#include <QWidget>

class Mediator;
class QCheckBox;
class QPushButton;
class QTableWidget;

// The panel's "Takes" tab: the takes kept in the takes folder (number, start timecode, length in
// scene frames, camera, result), "Key onto camera" for the chosen one, "Show folder", and "Keep
// each take as its own camera". It reads the take log when it is built, when refresh() is called
// and when the Mediator has kept a take since it last looked (refreshIfNewTake(), which the
// panel's timer calls). Main thread only.
class TakesTab : public QWidget {
    Q_OBJECT

  public:
    // mediator must outlive the tab.
    explicit TakesTab(Mediator& mediator, QWidget* parent = nullptr);

    // Rereads the take log.
    void refresh();
    // Rereads it when a take was kept since the last look.
    void refreshIfNewTake();

    // What "Show folder" does with the folder (the desktop's file manager by default; tests
    // catch it). Returns whether it opened.
    using FolderOpener = bool (*)(const QString& folder);
    static void setFolderOpener(FolderOpener opener);

  private slots:
    void keyOntoCameraClicked();
    void showFolderClicked();
    void keepTakeCamerasChanged(int state);
    void selectionChanged();

  private:
    Mediator& mediator_;
    QTableWidget* table_;
    QPushButton* keyButton_;
    QPushButton* folderButton_;
    QCheckBox* keepCamerasCheck_;
    int shownLastTake_ = 0;
};
