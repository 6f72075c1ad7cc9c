/*
 * Drives the Takes tab of the dialog end to end. Two takes are written into a temporary takes
 * folder through TakeArchive. The test then checks how the table lists them and keys the chosen
 * take onto a camera's translateX curve. It also opens the folder through a captured opener hook
 * and turns on the keep-cameras option so the mediator sees it.
 */
#include <maya/MTime.h>

#include <standin/HostRuntime.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogFixture.h"
#include "mediator/Mediator.h"
#include "mediator/TakeArchive.h"
#include "ui/TakesTab.h"

namespace {

using orra::ui_test::DialogTest;

// Written by catchFolder and cleared in SetUp, so a test never sees a path left over from an
// earlier one.
QString openedFolder;
// Takes the place of the folder opener, so clicking the show-folder button records the path
// instead of opening anything.
bool catchFolder(const QString& folder) {
    openedFolder = folder;
    return true;
}

class TakesTabTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        // The takes subfolder is handed to the mediator before any take is kept, so the tab and
        // TakeArchive read and write the same place.
        folder_ = dir_.filePath("takes").toStdString();
        mediator().setTakesFolder(folder_);
        TakesTab::setFolderOpener(&catchFolder);
        openedFolder.clear();
    }
    void TearDown() override {
        // The opener is a static hook, so it is reset here; otherwise it would keep pointing at
        // this file's function in later tests.
        TakesTab::setFolderOpener(nullptr);
        DialogTest::TearDown();
    }

    // Keeps a take of count samples (sample i at x = base + i cm) over scene frames 1 to 5.
    void keepTake(const std::string& camera, double base, const std::string& timecode,
                  const std::string& result) {
        // Thirty samples at mocap frames 100 to 129, with x running from base to base + 29, while
        // the entry spans only scene frames 1 to 5.
        std::vector<RecordedSample> samples;
        for (int i = 0; i < 30; ++i) {
            RecordedSample s;
            s.mocapFrame = 100 + i;
            s.x = base + i;
            s.focalLength = 35.0;
            samples.push_back(s);
        }
        TakeEntry entry;
        entry.camera = camera;
        entry.rigidBody = "CameraRig";
        entry.firstFrame = 1;
        entry.lastFrame = 5;
        entry.firstTimecode = timecode;
        entry.samples = samples.size();
        entry.result = result;
        entry.sampleRate = 120.0;
        entry.focalLength = 35.0;
        std::string error;
        // keep returns 0 on success and fills error otherwise; an ASSERT inside this helper ends
        // only the helper, and the calling test goes on.
        ASSERT_EQ(TakeArchive(folder_).keep(&entry, samples, {}, TakeStream{120.0, 1, "CameraRig"},
                                            &error),
                  0)
            << error;
    }

    QTemporaryDir dir_;
    std::string folder_;
};

TEST_F(TakesTabTest, ListsTheTakesAndKeysTheChosenOneOntoTheCamera) {
    keepTake("persp", 1.0, "01:00:00:00", "baked");
    keepTake("top", 50.0, "", "baked 1 of 5 frames: no sample for the rest");

    auto* tabs = widget<QTabWidget>("tabWidget");
    ASSERT_EQ(tabs->tabText(2), "Takes");
    tabs->setCurrentIndex(2);
    auto* table = widget<QTableWidget>("takesTable");
    ASSERT_EQ(table->rowCount(), 2);
    // The newest take comes first: the second take is numbered 2, its empty timecode shows as "-",
    // and frames 1 to 5 inclusive give "5 fr".
    const QStringList newest = {"2", "-", "5 fr", "top",
                                "baked 1 of 5 frames: no sample for the rest"};
    const QStringList oldest = {"1", "01:00:00:00", "5 fr", "persp", "baked"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(table->item(0, c)->text(), newest[c]) << c;
        EXPECT_EQ(table->item(1, c)->text(), oldest[c]) << c;
    }

    // Nothing chosen, nothing to key.
    auto* key = widget<QPushButton>("keyOntoCameraButton");
    EXPECT_FALSE(key->isEnabled());
    ASSERT_EQ(mediator().selectCamera("sideShape"), 0);
    // Row 1 is the older "persp" take with base 1.0. Taking every fifth sample gives keys 1, 6,
    // 11, 16 and 21 on the side camera's translateX at frames 1 to 5.
    table->selectRow(1);
    ASSERT_TRUE(key->isEnabled());
    QTest::mouseClick(key, Qt::LeftButton);
    std::vector<standin::CurveKey> keys;
    ASSERT_TRUE(standin::curveKeys(standin::findNode("side"), "translateX", &keys));
    ASSERT_EQ(keys.size(), 5u);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(keys[k].time.as(MTime::uiUnit()), 1.0 + k);
        EXPECT_EQ(keys[k].value, 1.0 + 5.0 * k);  // 120 Hz at 24 fps: every fifth sample
    }

    QTest::mouseClick(widget<QPushButton>("showFolderButton"), Qt::LeftButton);
    EXPECT_EQ(openedFolder.toStdString(), folder_);

    auto* keep = widget<QCheckBox>("keepTakeCamerasCheck");
    EXPECT_FALSE(keep->isChecked());
    keep->setChecked(true);
    EXPECT_TRUE(mediator().keepTakeCameras());
}

}  // namespace
