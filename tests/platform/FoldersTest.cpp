/*
 * Tests the platform folder helpers. The install folder comes from LUMIS_ORRA_INSTALL_DIR, or else
 * from the folder of the running program. The common data folder comes from LUMIS_ORRA_DATA_DIR
 * and is created together with its parents. The tests also cover createFolder and its failures,
 * and listFiles with a wildcard pattern. Each environment change is an EnvironmentOverride scoped
 * to a block or test, so it is undone before the next case. Files are made under QTemporaryDir,
 * which removes them afterwards.
 */
#include "platform/Folders.h"

#include "EnvironmentOverride.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orra::platform {
namespace {

using testing::EnvironmentOverride;

TEST(FoldersTest, InstallFolderComesFromTheEnvironmentElseFromTheLoadedCode) {
    std::string folder = "untouched";
    {
        EnvironmentOverride env("LUMIS_ORRA_INSTALL_DIR", std::string("/opt/orra"));
        ASSERT_TRUE(installFolder(&folder));
        // A trailing slash is appended: the value "/opt/orra" comes back as "/opt/orra/".
        EXPECT_EQ(folder, "/opt/orra/");
    }
    {
        EnvironmentOverride env("LUMIS_ORRA_INSTALL_DIR", std::nullopt);
        ASSERT_TRUE(installFolder(&folder));
        // The platform code is linked into this test program, so its folder is the program's.
        const std::string self = QFileInfo("/proc/self/exe").canonicalPath().toStdString() + "/";
        EXPECT_EQ(folder, self);
    }
    // A null output pointer is reported as failure rather than dereferenced.
    EXPECT_FALSE(installFolder(nullptr));
}

TEST(FoldersTest, CommonDataFolderIsCreatedWithAllItsParents) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string wanted = dir.path().toStdString() + "/a/b/c";
    EnvironmentOverride env("LUMIS_ORRA_DATA_DIR", wanted);
    std::string folder;
    ASSERT_TRUE(commonDataFolder(&folder));
    // The returned path ends in a slash, so later code can append subfolder names directly, as
    // with profiles below.
    EXPECT_EQ(folder, wanted + "/");
    EXPECT_TRUE(folderExists(folder));

    const std::string profiles = folder + "Halcyra/Maya Plugin/Profiles/";
    EXPECT_FALSE(folderExists(profiles));
    EXPECT_TRUE(createFolder(profiles));
    // Calling createFolder on a folder that already exists still returns true.
    EXPECT_TRUE(createFolder(profiles));  // already there is fine
    EXPECT_TRUE(folderExists(profiles));
}

TEST(FoldersTest, UncreatableFoldersFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string blocker = dir.filePath("plain-file").toStdString();
    QFile file(QString::fromStdString(blocker));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A plain file stands in the way, so nothing can be created below it. An empty path also
    // fails.
    EXPECT_FALSE(createFolder(blocker + "/below"));
    EXPECT_FALSE(createFolder(""));
    EXPECT_TRUE(fileExists(blocker));
    EXPECT_FALSE(folderExists(blocker));

    EnvironmentOverride env("LUMIS_ORRA_DATA_DIR", blocker + "/below");
    std::string folder = "untouched";
    EXPECT_FALSE(commonDataFolder(&folder));
    // On failure the output string keeps its previous contents.
    EXPECT_EQ(folder, "untouched");
}

TEST(FoldersTest, ListsMatchingFilesSortedByName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"b.xml", "A.xml", "c.txt", "a.xml"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // This folder's name matches "*.xml", but only files are expected in the listing.
    ASSERT_TRUE(createFolder(dir.filePath("folder.xml").toStdString()));

    // Only the ".xml" names are listed, and the expected order puts "A.xml" before "a.xml".
    const std::vector<std::string> expected = {"A.xml", "a.xml", "b.xml"};
    EXPECT_EQ(listFiles(dir.path().toStdString(), "*.xml"), expected);
    // A directory that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(listFiles(dir.filePath("missing").toStdString(), "*.xml").empty());
}

}  // namespace
}  // namespace orra::platform
