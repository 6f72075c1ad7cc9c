/*
 * Drives the panel's controller tab against a Mediator whose profile each test fills in, then
 * reads the widgets back. The section tests expect one collapsible header button and one
 * four-column table per controller map inside the scroll area's container. They check that
 * delegate edits and updateControllerValues keep each table and the live profile in step. The
 * profile tests work on real files in the fixture's profiles folder: the combo lists them, Save
 * and New write them, and Detect picks a default profile from the installed virtual controllers.
 * The dialog is built at the first widget lookup, so each test fills the profile before that.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <string>
#include <vector>

#include "DialogFixture.h"
#include "VirtualControllers.h"
#include "controllers/ControllerProfile.h"
#include "ui/ActionTableDelegate.h"
#include "ui/GetProfileNameDialog.h"

namespace {

using orra::ui_test::choose;
using orra::ui_test::countOutput;
using orra::ui_test::DialogTest;
using orra::ui_test::items;

// Builds one input entry. The tests treat type 0 as an axis and type 1 as a button, the same
// values the table later stores under Qt::UserRole.
OrraInputMap input(const std::string& name, int type, int actionId, const std::string& param) {
    OrraInputMap in;
    in.Name = name;
    in.Type = type;
    in.ActionID = actionId;
    in.Param = param;
    return in;
}

// Adds lookups of the controller tab's generated widgets and a way to answer the modal name
// dialog, on top of the shared panel fixture.
class ControllerTabTest : public DialogTest {
  protected:
    // Two controllers in the Mediator's profile: "Pad" with two axes and a button, "Stick" with
    // one axis whose action id lies outside the name table.
    void useTwoControllerProfile() {
        // Pad's action ids 1, 3 and 12 are the ones the first test expects to read as Pan
        // Right/Left, Dolly In/Out and Toggle Live.
        OrraControllerMap pad;
        pad.Name = "Pad";
        pad.InputMaps = {input("X Axis", 0, 1, "1.0"), input("Y Axis", 0, 3, "2.0 0.5"),
                         input("Button 0", 1, 12, "")};
        OrraControllerMap stick;
        stick.Name = "Stick";
        stick.InputMaps = {input("Slider", 0, 99, "x")};
        // Replaces the whole map list of the live profile. The sections are built from it when the
        // dialog is built, so this runs before any widget is looked up.
        mediator().controllers().profile()->ControllerMaps = {pad, stick};
    }

    std::vector<QTableWidget*> tables() {
        // findChildren searches the whole container. The tests index the result as Pad first and
        // Stick second, so they rely on the returned order following the map order.
        const QList<QTableWidget*> found = container()->findChildren<QTableWidget*>();
        return std::vector<QTableWidget*>(found.begin(), found.end());
    }
    std::vector<QToolButton*> headers() {
        const QList<QToolButton*> found = container()->findChildren<QToolButton*>();
        return std::vector<QToolButton*>(found.begin(), found.end());
    }
    // The generated sections live in the scroll area's inner widget, not in the scroll area
    // itself.
    QWidget* container() { return widget<QScrollArea>("controllerScrollArea")->widget(); }

    // Answers the next profile-name dialog with text, pressing OK or Cancel.
    void answerNameDialog(const QString& text, bool ok) {
        // Queued before the click that opens the dialog. The zero-delay timer fires from the event
        // loop that runs while the dialog is open, so it finds the dialog as the active modal
        // widget.
        QTimer::singleShot(0, [text, ok] {
            auto* dialog = dynamic_cast<GetProfileNameDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>()->setText(text);
            // Buttons are matched by their visible text, so a changed label leaves the dialog
            // unanswered.
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == (ok ? "OK" : "Cancel")) {
                    button->click();
                }
            }
        });
    }

    QStringList profileFiles() {
        // QDir::Hidden is included so that names starting with a dot, such as ".xml" or
        // ".Dot.xml", are counted too.
        return QDir(QString::fromStdString(profilesDir())).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(ControllerTabTest, OneSectionPerControllerMapWithATableOfItsInputs) {
    useTwoControllerProfile();
    const std::vector<QToolButton*> buttons = headers();
    const std::vector<QTableWidget*> t = tables();
    // Two maps must give exactly two headers and two tables. Any other tool button or table in the
    // container would change these counts.
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "Pad");
    EXPECT_EQ(buttons[1]->text(), "Stick");
    // Sections start expanded.
    EXPECT_EQ(buttons[0]->arrowType(), Qt::DownArrow);

    QTableWidget* pad = t[0];
    ASSERT_EQ(pad->rowCount(), 3);
    ASSERT_EQ(pad->columnCount(), 4);
    EXPECT_TRUE(pad->horizontalHeader()->isHidden());
    EXPECT_TRUE(pad->verticalHeader()->isHidden());
    EXPECT_EQ(pad->horizontalHeaderItem(2)->text(), "Parameter(s)");
    // 16 per row plus 30: for Pad's 3 rows that is 78.
    EXPECT_EQ(pad->minimumHeight(), 16 * 3 + 30);

    struct CellCase {
        int row, column;
        const char* text;
        bool editable;
    };
    // Column 0 holds the input name and column 3 the current value, and both are read-only.
    // Columns 1 and 2, the action and its parameters, are the only editable and selectable ones.
    const CellCase cells[] = {
        {0, 0, "X Axis", false},   {0, 1, "Pan Right/Left", true}, {0, 2, "1.0", true},
        {0, 3, "0", false},        {1, 1, "Dolly In/Out", true},   {1, 2, "2.0 0.5", true},
        {2, 0, "Button 0", false}, {2, 1, "Toggle Live", true},    {2, 2, "", true},
    };
    for (const CellCase& c : cells) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        QTableWidgetItem* item = pad->item(c.row, c.column);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), c.text);
        EXPECT_EQ((item->flags() & Qt::ItemIsEditable) != 0, c.editable);
        EXPECT_EQ((item->flags() & Qt::ItemIsSelectable) != 0, c.editable);
    }
    // Column 1 carries the input's type under UserRole and the index of its map in the profile
    // under UserRole + 1.
    EXPECT_EQ(pad->item(2, 1)->data(Qt::UserRole).toInt(), 1);       // a button
    EXPECT_EQ(pad->item(0, 1)->data(Qt::UserRole).toInt(), 0);       // an axis
    EXPECT_EQ(t[1]->item(0, 1)->data(Qt::UserRole + 1).toInt(), 1);  // the second map
    EXPECT_EQ(t[1]->item(0, 1)->text(), "");                         // action 99 has no name

    // Heights: each expanded section takes 16 per row + 20 for its table.
    EXPECT_EQ(container()->minimumHeight(), (16 * 3 + 20 + 41) + (16 * 1 + 20 + 41));
}

TEST_F(ControllerTabTest, CollapsingASectionHidesItsTable) {
    useTwoControllerProfile();
    QToolButton* pad = headers()[0];
    QTableWidget* table = tables()[0];
    // When collapsed, Pad's section frame drops to 37 and counts 41 in the container, so the total
    // becomes 41 + 77 = 118. Expanding it again restores 48 + 20 + 37 = 105.
    pad->click();
    EXPECT_EQ(pad->arrowType(), Qt::RightArrow);
    EXPECT_TRUE(table->isHidden());
    EXPECT_EQ(table->parentWidget()->minimumHeight(), 37);
    EXPECT_EQ(container()->minimumHeight(), 41 + (16 * 1 + 20 + 41));
    pad->click();
    EXPECT_EQ(pad->arrowType(), Qt::DownArrow);
    EXPECT_FALSE(table->isHidden());
    EXPECT_EQ(table->parentWidget()->minimumHeight(), 16 * 3 + 20 + 37);
}

TEST_F(ControllerTabTest, DelegateEditsReachTheLiveProfile) {
    useTwoControllerProfile();
    QTableWidget* table = tables()[0];
    QAbstractItemDelegate* delegate = table->itemDelegate();
    ASSERT_NE(qobject_cast<ActionTableDelegate*>(delegate), nullptr);
    QAbstractItemModel* model = table->model();
    // A reference to Pad's second input (Y Axis) in the live profile, so later checks see what the
    // delegate wrote. Nothing below resizes the list it points into.
    OrraInputMap& yAxis =
        *std::next(mediator().controllers().profile()->ControllerMaps.front().InputMaps.begin());

    // The Action editor of an axis lists the axis actions; entry k is action k.
    const QModelIndex action = model->index(1, 1);
    auto* combo = qobject_cast<QComboBox*>(
        delegate->createEditor(table->viewport(), QStyleOptionViewItem(), action));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), ControllerService::kAxisActionCount);
    delegate->setEditorData(combo, action);
    EXPECT_EQ(combo->currentText(), "Dolly In/Out");
    // Entry 4 of the axis list is action 4; committing it changes both the profile and the cell
    // text.
    combo->setCurrentIndex(4);
    delegate->setModelData(combo, model, action);
    EXPECT_EQ(yAxis.ActionID, 4);
    EXPECT_EQ(table->item(1, 1)->text(), "FocalLength +/-");
    delete combo;

    // A button's editor lists the button actions; an unknown text leaves "<none>" selected, and
    // committing that sets the action to 0.
    const QModelIndex buttonAction = model->index(2, 1);
    // Writing straight into the model bypasses the delegate and leaves a cell whose text names no
    // action.
    model->setData(buttonAction, QStringLiteral("no such action"));
    combo = qobject_cast<QComboBox*>(
        delegate->createEditor(table->viewport(), QStyleOptionViewItem(), buttonAction));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), ControllerService::kButtonActionCount);
    delegate->setEditorData(combo, buttonAction);
    EXPECT_EQ(combo->currentText(), "<none>");
    delegate->setModelData(combo, model, buttonAction);
    EXPECT_EQ(mediator().controllers().profile()->ControllerMaps.front().InputMaps[2].ActionID, 0);
    delete combo;

    // Parameters are cut to what a profile holds.
    const QModelIndex param = model->index(1, 2);
    auto* edit = qobject_cast<QLineEdit*>(
        delegate->createEditor(table->viewport(), QStyleOptionViewItem(), param));
    ASSERT_NE(edit, nullptr);
    delegate->setEditorData(edit, param);
    EXPECT_EQ(edit->text(), "2.0 0.5");
    // 300 characters are entered: the profile keeps only kMaxTextLength of them, while the cell
    // keeps all 300.
    edit->setText(QString(300, QLatin1Char('7')));
    delegate->setModelData(edit, model, param);
    EXPECT_EQ(yAxis.Param, std::string(OrraInputMap::kMaxTextLength, '7'));
    EXPECT_EQ(table->item(1, 2)->text().size(), 300);
    delete edit;
}

TEST_F(ControllerTabTest, EditOfAnInputGoneFromTheProfileChangesOnlyTheCell) {
    useTwoControllerProfile();
    QTableWidget* table = tables()[1];
    // Stick's table still exists, but the map index 1 it carries now points past the end of a
    // one-entry list.
    mediator().controllers().profile()->ControllerMaps.pop_back();  // "Stick" is gone
    const QModelIndex param = table->model()->index(0, 2);
    QAbstractItemDelegate* delegate = table->itemDelegate();
    auto* edit = qobject_cast<QLineEdit*>(
        delegate->createEditor(table->viewport(), QStyleOptionViewItem(), param));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("3.0"));
    // The commit must neither write into the profile nor grow it; only the cell text changes.
    delegate->setModelData(edit, table->model(), param);
    EXPECT_EQ(table->item(0, 2)->text(), "3.0");
    EXPECT_EQ(mediator().controllers().profile()->ControllerMaps.size(), 1u);
    delete edit;
}

TEST_F(ControllerTabTest, ValueColumnParametersAndAxisActionsFollowTheProfile) {
    useTwoControllerProfile();
    QTableWidget* pad = tables()[0];
    OrraControllerMap& map = mediator().controllers().profile()->ControllerMaps.front();
    // The profile is changed behind the table's back. Only CurrentValue is copied on every update.
    map.InputMaps[0].CurrentValue = 731;
    map.InputMaps[0].Param = "5.5";
    map.InputMaps[1].ActionID = 2;
    map.InputMaps[2].ActionID = 1;

    // With no notice raised, the update refreshes only column 3.
    dialog().updateControllerValues();
    EXPECT_EQ(pad->item(0, 3)->text(), "731");
    EXPECT_EQ(pad->item(0, 2)->text(), "1.0");  // no flag raised: parameters stay
    EXPECT_EQ(pad->item(1, 1)->text(), "Dolly In/Out");

    // Raising both notices makes the next update reread the parameters and the axis actions. The
    // update consumes the notices, so take() then finds them cleared. Action 2 reads as Pan
    // Up/Down.
    mediator().controllers().raise(PanelNotice::ParamsChanged);
    mediator().controllers().raise(PanelNotice::ActionsChanged);
    dialog().updateControllerValues();
    EXPECT_EQ(pad->item(0, 2)->text(), "5.5");
    EXPECT_EQ(pad->item(1, 1)->text(), "Pan Up/Down");
    EXPECT_EQ(pad->item(2, 1)->text(), "Toggle Live");  // button actions are not rewritten
    EXPECT_FALSE(mediator().controllers().take(PanelNotice::ParamsChanged));
    EXPECT_FALSE(mediator().controllers().take(PanelNotice::ActionsChanged));
}

TEST_F(ControllerTabTest, ProfileComboListsTheProfileFiles) {
    writeProfile("Alpha", {});
    writeProfile("Beta", {});
    // A file without the .xml extension must stay out of the list.
    std::ofstream(profilesDir() + "notes.txt") << "not a profile\n";
    // Set before the dialog is built, so the combo starts on Beta.
    mediator().settings().setProfileName("Beta");
    auto* combo = widget<QComboBox>("profileCombo");
    EXPECT_EQ(items(combo), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(combo->currentText(), "Beta");

    // A refill keeps the entry on screen; a name gone from the folder falls back to the first.
    choose(combo, 0);
    // choose() moved the combo to Alpha, and the refill keeps that entry even though the setting
    // still says Beta.
    dialog().refreshProfileCombo();
    EXPECT_EQ(combo->currentText(), "Alpha");
    QFile::remove(QString::fromStdString(profilesDir() + "Alpha.xml"));
    dialog().refreshProfileCombo();
    EXPECT_EQ(items(combo), QStringList({"Beta"}));
    // Only Beta is left, so falling back to index 0 selects Beta.
    EXPECT_EQ(combo->currentIndex(), 0);
}

// Every entry is a name that loads: the extension matches in its exact case, as the file is then
// opened, and a name starting with a dot is a profile like any other.
TEST_F(ControllerTabTest, ProfileComboListsExactlyTheFilesThatLoad) {
    // ".Dot" becomes the hidden file ".Dot.xml".
    writeProfile("Both", {});
    writeProfile(".Dot", {});
    // Three copies of a valid profile with .XML or .Xml endings. None may be listed, not even
    // Both.XML next to Both.xml.
    for (const char* name : {"Pad.XML", "Stick.Xml", "Both.XML"}) {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(profilesDir() + "Both.xml"),
                                QString::fromStdString(profilesDir() + name)));
    }
    auto* combo = widget<QComboBox>("profileCombo");
    ASSERT_EQ(items(combo), QStringList({".Dot", "Both"}));
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        choose(combo, index);
        EXPECT_EQ(combo->currentIndex(), index);
        EXPECT_EQ(QString::fromStdString(mediator().settings().profileName()),
                  combo->itemText(index));
    }
    // None of the chosen entries failed to load.
    EXPECT_EQ(countOutput("Unable to load profile"), 0);
}

TEST_F(ControllerTabTest, EmptyFolderLeavesTheComboEmptyAndSaveWritesDotXml) {
    auto* combo = widget<QComboBox>("profileCombo");
    EXPECT_EQ(combo->count(), 0);
    // With no entry chosen, the save name is empty, which gives the file ".xml". profileFiles sees
    // it because it lists hidden files.
    widget<QPushButton>("saveProfileButton")->click();
    EXPECT_EQ(profileFiles(), QStringList({".xml"}));
}

TEST_F(ControllerTabTest, ChoosingAProfileLoadsItAndAFailedLoadKeepsThePreviousEntry) {
    writeProfile("Empty", {});
    // Broken sorts before Empty, so it is index 0.
    std::ofstream(profilesDir() + "Broken.xml") << "<not well formed";
    auto* combo = widget<QComboBox>("profileCombo");
    ASSERT_EQ(items(combo), QStringList({"Broken", "Empty"}));

    choose(combo, 1);
    EXPECT_EQ(mediator().settings().profileName(), "Empty");

    // The failed load logs its message once and puts the combo back on the previous index 1. The
    // setting is left alone.
    choose(combo, 0);
    EXPECT_EQ(countOutput("[Orra Dialog] Unable to load profile [errCode=1]"), 1);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(mediator().settings().profileName(), "Empty");
}

TEST_F(ControllerTabTest, SaveWritesTheCurrentProfileUnderTheChosenName) {
    writeProfile("Mine", {});
    useTwoControllerProfile();
    widget<QPushButton>("saveProfileButton")->click();
    ControllerProfile saved;
    // ReadProfile returns 0 here. The file holds both maps of the live profile, not the empty
    // profile written first.
    ASSERT_EQ(saved.ReadProfile(profilesDir() + "Mine.xml"), 0);
    EXPECT_EQ(saved.ControllerMaps.size(), 2u);

    // Removing the folder makes the next save fail. The failure is logged as an info line with
    // errCode=1, so TearDown's error check stays quiet.
    QDir(QString::fromStdString(profilesDir())).removeRecursively();
    widget<QPushButton>("saveProfileButton")->click();
    EXPECT_EQ(countOutput("[Orra Dialog] Error saving profile [errCode=1]"), 1);
}

TEST_F(ControllerTabTest, NewProfileIsWrittenLoadedAndAppended) {
    writeProfile("Take", {});
    auto* combo = widget<QComboBox>("profileCombo");

    // Queued before the click, because the dialog must already be open when the timer fires.
    answerNameDialog(QStringLiteral("Take 2"), true);
    widget<QPushButton>("newProfileButton")->click();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(profilesDir() + "Take 2.xml")));
    EXPECT_EQ(items(combo), QStringList({"Take", "Take 2"}));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(mediator().settings().profileName(), "Take 2");

    // An existing name overwrites its file and is listed a second time.
    answerNameDialog(QStringLiteral("Take"), true);
    widget<QPushButton>("newProfileButton")->click();
    // The same name is appended again rather than matched to its existing entry, and the new entry
    // becomes current.
    EXPECT_EQ(items(combo), QStringList({"Take", "Take 2", "Take"}));
    EXPECT_EQ(combo->currentIndex(), 2);

    // Cancel changes nothing.
    answerNameDialog(QStringLiteral("Never"), false);
    // Cancel leaves the count, the setting and the two files as they were.
    widget<QPushButton>("newProfileButton")->click();
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(mediator().settings().profileName(), "Take");
    EXPECT_EQ(profileFiles(), QStringList({"Take 2.xml", "Take.xml"}));
}

// The name becomes part of a path: one that leaves the folder or that no file system takes is
// refused before anything is written.
TEST_F(ControllerTabTest, NewProfileNameThatIsNotAFileNameIsRefused) {
    // Path separators, dot runs, a tab, and characters that some file systems reserve.
    const char* const names[] = {"../escape", "sub/name",  "back\\slash", "..",
                                 "a..b",      "tab\there", "what?",       "star*",
                                 "pipe|",     "colon:",    "quote\"",     "<angle>"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        answerNameDialog(QString::fromLatin1(name), true);
        widget<QPushButton>("newProfileButton")->click();
    }
    EXPECT_EQ(countOutput("[Orra Dialog] Invalid profile name"),
              static_cast<int>(std::size(names)));
    EXPECT_TRUE(profileFiles().isEmpty());
    // The parent folder is checked too, so "../escape" must have left nothing one level up.
    EXPECT_TRUE(QDir(QString::fromStdString(profilesDir() + "..")).entryList({"*.xml"}).isEmpty());
    EXPECT_EQ(widget<QComboBox>("profileCombo")->count(), 0);
    // "Not Specified" is the setting's untouched starting value.
    EXPECT_EQ(mediator().settings().profileName(), "Not Specified");

    // A name outside Latin-1 cannot be written as the operator typed it.
    answerNameDialog(QString::fromUtf8("caf\xC3\xA9\xE2\x98\x83"), true);
    widget<QPushButton>("newProfileButton")->click();
    // Only the absence of a file is checked here; no message count is asserted.
    EXPECT_TRUE(profileFiles().isEmpty());
}

TEST_F(ControllerTabTest, DetectAsksUntilCancelAndFallsBackToTheDefaultProfile) {
    // An empty spec installs no controllers, so detection finds none and prompts.
    orra::controllers::testing::VirtualControllers none("");
    none.installIn(*mediator().controllers().controllerSet());
    dialog();
    // Retry makes detection ask again and Cancel ends it. TearDown fails the test if a scripted
    // answer is left unused.
    prompter().answers = {orra::platform::Retry, orra::platform::Cancel};
    widget<QPushButton>("detectControllersButton")->click();

    ASSERT_EQ(prompter().asked.size(), 2u);
    for (const orra::platform::PromptRequest& request : prompter().asked) {
        EXPECT_EQ(request.text,
                  "Unable to detect any USB controllers.  Connect a Orra or USB controller, or "
                  "continue without.");
        EXPECT_EQ(request.buttons, unsigned(orra::platform::Retry | orra::platform::Cancel));
        EXPECT_EQ(request.defaultButton, orra::platform::Retry);
        EXPECT_EQ(request.icon, orra::platform::PromptIcon::Warning);
    }
    // "OrraMiniDefault" is not there: the default profile is made, without a load error first.
    EXPECT_EQ(mediator().settings().profileName(), "OrraDefault");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(profilesDir() + "OrraDefault.xml")));
    // No "loading file" line at all, so no load of the missing OrraMiniDefault was attempted.
    EXPECT_EQ(orra::ui_test::countOutput("loading file"), 0);

    // A profile the operator chose that went missing is tried, and its error shown.
    mediator().settings().setProfileName("Gone");
    prompter().answers = {orra::platform::Cancel};
    widget<QPushButton>("detectControllersButton")->click();
    // The error names the full path built from the profiles folder and the setting.
    EXPECT_EQ(
        orra::ui_test::countOutput("[Mediator] Error 1 loading file " + profilesDir() + "Gone.xml"),
        1);
    EXPECT_EQ(mediator().settings().profileName(), "OrraDefault");
}

TEST_F(ControllerTabTest, DetectLoadsTheProDefaultForAProControllerAndRebuildsTheSections) {
    // The spec gives one virtual device named Pro with two axes and one button.
    orra::controllers::testing::VirtualControllers pro(
        "device Pro\nids 0x1234 0x0001\naxes X Y\nbuttons 1\n");
    pro.installIn(*mediator().controllers().controllerSet());
    // "Pro_0:2,1" writes one map with 2 axes and 1 button, three inputs in all, which matches the
    // 3 rows expected after the rebuild.
    writeProfile("OrraProDefault", {"Pro_0:2,1"});
    writeProfile("Other", {});
    // Set before the dialog is built so the combo starts on Other, then reset to "Not Specified"
    // so that detection picks the default profile.
    mediator().settings().setProfileName("Other");
    auto* combo = widget<QComboBox>("profileCombo");
    ASSERT_EQ(combo->currentText(), "Other");
    mediator().settings().setProfileName("Not Specified");

    widget<QPushButton>("detectControllersButton")->click();
    // A controller was found, so no prompt was shown.
    EXPECT_TRUE(prompter().asked.empty());
    EXPECT_EQ(mediator().settings().profileName(), "OrraProDefault");
    ASSERT_EQ(tables().size(), 1u);
    EXPECT_EQ(tables()[0]->rowCount(), 3);
    EXPECT_EQ(combo->currentText(), "Other");  // the combo is not reselected
}

}  // namespace
