/*
 * Runs SettingsStore against real files: texts survive a write and a fresh read, missing or
 * non-text values fail without touching the output, and the default store writes under
 * XDG_CONFIG_HOME. Each read uses a new store, so values come back from the file, not from one
 * object's memory.
 */
#include "platform/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orra::platform {
namespace {

TEST(SettingsStoreTest, RoundTripsTextsThatIniFilesTreatSpecially) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("store.conf").toStdString();
    // Each text carries something an INI file treats specially: separators, quotes, escapes, a
    // group header, surrounding spaces, non-ASCII bytes, or nothing at all.
    const char* const texts[] = {"127.0.0.1",      "",           "a, b, c",
                                 "semi;colon = x", "\"quoted\"", "back\\slash",
                                 "  padded  ",     "[Group]",    "Ünïcode"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(SettingsStore(path).writeString("ServerAddress", text));
        // Seeded so a read that reported success without filling the value would show.
        std::string read = "untouched";
        ASSERT_TRUE(SettingsStore(path).readString("ServerAddress", &read));
        EXPECT_EQ(read, text);
    }
}

TEST(SettingsStoreTest, MissingOrNonTextValueReadsAsFailureAndLeavesValueAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("store.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written raw so the value is an unquoted comma list rather than a quoted text.
    file.write("[CameraDevice]\nServerAddress=10.0.0.1, 10.0.0.2\n");
    file.close();

    SettingsStore store(path.toStdString());
    std::string value = "untouched";
    EXPECT_FALSE(store.readString("PreferredProfile", &value));
    EXPECT_FALSE(store.readString("ServerAddress", &value));  // an unquoted list, not a text
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(store.readString("ServerAddress", nullptr));

    ASSERT_TRUE(store.writeString("PreferredProfile", "Mine"));
    // Reading after remove shows the key is gone, not emptied.
    ASSERT_TRUE(store.remove("PreferredProfile"));
    EXPECT_FALSE(store.readString("PreferredProfile", &value));
}

TEST(SettingsStoreTest, UserStoreLivesUnderXdgConfigHomeInTheCameraDeviceGroup) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(configHome, nullptr) << "tests run with XDG_CONFIG_HOME pointed into the build tree";
    SettingsStore store;
    ASSERT_TRUE(store.writeString("PlatformTestKey", "value 1"));

    // The path and the [CameraDevice] group are checked on disk, not through the store.
    QFile file(QString::fromLocal8Bit(configHome) + "/Brightfold/MayaPlugin.conf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.contains("[CameraDevice]"));
    EXPECT_TRUE(contents.contains("PlatformTestKey=value 1"));

    std::string read;
    EXPECT_TRUE(SettingsStore().readString("PlatformTestKey", &read));
    EXPECT_EQ(read, "value 1");
    // Removed because the config folder outlives this test.
    EXPECT_TRUE(store.remove("PlatformTestKey"));
}

}  // namespace
}  // namespace orra::platform
