/*
 * Tests ControllerProfile's XML load and save of OrraControllerMap and OrraInputMap records. They
 * cover reading and writing through files and strings, escaping, signed type words, text cuts that
 * keep whole UTF-8 characters, and size and depth limits. A fixture gives each test a fresh
 * temporary folder and removes it afterwards. Golden files under ORRA_CONTROLLERS_TEST_DATA pin
 * the exact bytes written. ReadProfile records its path even when parsing fails, and WriteProfile
 * without an argument saves to that recorded path, which several tests rely on.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controllers/ControllerProfile.h"
#include "controllers/TextLimit.h"

namespace {

namespace fs = std::filesystem;

class ControllerProfileTest : public ::testing::Test {
  protected:
    // mkdtemp fills in the X characters in place to create a unique folder, and its result is
    // copied into dir_ before pattern goes out of scope.
    void SetUp() override {
        char pattern[] = "/tmp/orra-profile-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    // remove_all with an error_code reports failure instead of throwing, so a failed cleanup
    // cannot abort the run.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // Binary mode passes the bytes through unchanged, so line ends and 8-bit characters reach the
    // parser as written; the temporary stream is flushed and closed before the path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

// Run-time fields are set to nonzero values so that reading them back as 0 shows they are neither
// saved nor restored.
OrraInputMap input(int id, const std::string& name, uint32_t dwType, int type, int action,
                   const std::string& param, const std::string& guid) {
    OrraInputMap in;
    in.ID = id;
    in.Name = name;
    in.dwType = dwType;
    in.Type = type;
    in.ActionID = action;
    in.Param = param;
    in.GUID = guid;
    in.CurrentValue = 900;
    in.PreviousValue = 800;
    in.ToggleState = 1;
    return in;
}

constexpr const char* kX = "{A36D02E0-C9F3-11CF-BFC7-444553540000}";
constexpr const char* kButton = "{A36D02F0-C9F3-11CF-BFC7-444553540000}";

// Names and type names hold <, >, & and a double quote to exercise escaping; the second map has ID
// -1, and one input's type word has the top bit set.
ControllerProfile twoControllers() {
    ControllerProfile profile;
    for (int c = 0; c < 2; ++c) {
        OrraControllerMap map;
        map.ID = c == 0 ? 0 : -1;
        map.Name = "Pad <" + std::to_string(c) + ">_" + std::to_string(c);
        map.TypeName = "Pad & \"Co\"";
        map.GUID = "{0123ABCD-89AB-CDEF-0123-45678900000" + std::to_string(c) + "}";
        map.InputMaps = {
            input(0, "X Axis", 0x2, 0, 1, "1.0 0", kX),
            input(1, "Button 0", 0x4, 1, 6, "play -forward true;", kButton),
            input(2, "Button 1", 0x80000104u, 1, 13, "RightStickX,1,1.0 0,3,1.0 0", kButton)};
        profile.ControllerMaps.push_back(map);
    }
    return profile;
}

TEST_F(ControllerProfileTest, WritesTheFileLayoutAndReadsItBack) {
    ControllerProfile profile = twoControllers();
    ASSERT_EQ(profile.WriteProfile(file("p.xml")), 0);
    const std::string text = read(file("p.xml"));
    // The library quotes a value holding a double quote with single quotes.
    const std::string expectedStart =
        "<?xml version=\"1.0\" ?>\n"
        "<!--Brightfold Lumis Orra Profile-->\n"
        "<Profile>\n"
        "    <OrraControllerMap ID=\"0\" Name=\"Pad &lt;0&gt;_0\" TypeName='Pad &amp; "
        "&quot;Co&quot;' GUID=\"{0123ABCD-89AB-CDEF-0123-456789000000}\">\n"
        "        <OrraInputMap ID=\"0\" GUID=\"{A36D02E0-C9F3-11CF-BFC7-444553540000}\" "
        "dwType=\"2\" Type=\"0\" ActionID=\"1\" Name=\"X Axis\" Param=\"1.0 0\" />\n";
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << text;
    // The top-bit type word is written as a signed 32-bit value: 2147483908 − 4294967296 =
    // −2147483388.
    EXPECT_NE(text.find("dwType=\"-2147483388\""), std::string::npos) << text;
    const std::string expectedEnd = "    </OrraControllerMap>\n</Profile>\n";
    EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);

    // Reading keeps map and input order and every saved field, while CurrentValue, PreviousValue
    // and ToggleState come back 0 although the source held 900, 800 and 1.
    ControllerProfile back;
    ASSERT_EQ(back.ReadProfile(file("p.xml")), 0);
    ASSERT_EQ(back.ControllerMaps.size(), 2u);
    auto written = profile.ControllerMaps.begin();
    for (const OrraControllerMap& map : back.ControllerMaps) {
        EXPECT_EQ(map.ID, written->ID);
        EXPECT_EQ(map.Name, written->Name);
        EXPECT_EQ(map.TypeName, written->TypeName);
        EXPECT_EQ(map.GUID, written->GUID);
        ASSERT_EQ(map.InputMaps.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const OrraInputMap& in = map.InputMaps[i];
            const OrraInputMap& out = written->InputMaps[i];
            EXPECT_EQ(in.ID, out.ID);
            EXPECT_EQ(in.Name, out.Name);
            EXPECT_EQ(in.dwType, out.dwType);
            EXPECT_EQ(in.Type, out.Type);
            EXPECT_EQ(in.ActionID, out.ActionID);
            EXPECT_EQ(in.Param, out.Param);
            EXPECT_EQ(in.GUID, out.GUID);
            EXPECT_EQ(in.CurrentValue, 0);
            EXPECT_EQ(in.PreviousValue, 0);
            EXPECT_EQ(in.ToggleState, 0);
        }
        ++written;
    }
    EXPECT_EQ(back.Path(), file("p.xml"));
}

// The root element's name is not checked. Reading starts at the first element named
// OrraControllerMap, skipping the earlier Note and the comment, then treats every following
// sibling as a map whatever its name, so Something becomes map B. Inputs follow the same rule:
// Junk before the first OrraInputMap is skipped, Other after it is read. Missing attributes keep
// their defaults, and a non-integer Type stays 0.
TEST_F(ControllerProfileTest, ReadsAnyRootAndEverySiblingAfterTheFirstMap) {
    const std::string path = write("other.xml",
                                   "<?xml version=\"1.0\" ?>\n"
                                   "<Settings>\n"
                                   "  <Note Name=\"skipped\"/>\n"
                                   "  <!-- OrraControllerMap -->\n"
                                   "  <OrraControllerMap Name=\"A\" TypeName=\"T\">\n"
                                   "    <Junk ID=\"9\"/>\n"
                                   "    <OrraInputMap ID=\"1\" Name=\"X Axis\"/>\n"
                                   "    <Other ID=\"2\" Type=\"abc\" ActionID=\"3\"/>\n"
                                   "  </OrraControllerMap>\n"
                                   "  <Something ID=\"5\" Name=\"B\" GUID=\"g\"/>\n"
                                   "</Settings>\n");
    ControllerProfile profile;
    ASSERT_EQ(profile.ReadProfile(path), 0);
    ASSERT_EQ(profile.ControllerMaps.size(), 2u);
    const OrraControllerMap& a = profile.ControllerMaps.front();
    EXPECT_EQ(a.ID, 0);  // no "ID"
    EXPECT_EQ(a.Name, "A");
    EXPECT_EQ(a.GUID, "");  // no "GUID"
    ASSERT_EQ(a.InputMaps.size(), 2u);
    EXPECT_EQ(a.InputMaps[0].ID, 1);
    EXPECT_EQ(a.InputMaps[1].ID, 2);
    EXPECT_EQ(a.InputMaps[1].Type, 0);  // not an integer: starting value
    EXPECT_EQ(a.InputMaps[1].ActionID, 3);
    const OrraControllerMap& b = profile.ControllerMaps.back();
    EXPECT_EQ(b.ID, 5);
    EXPECT_EQ(b.Name, "B");
    EXPECT_TRUE(b.InputMaps.empty());
}

// Missing, malformed, empty and overly deep files return 1, and a document with no element returns
// 2. In each case the earlier maps stay and the path is still recorded, so the parameterless save
// then replaces the bad file with a readable one.
TEST_F(ControllerProfileTest, FailedReadsKeepTheMapsButRecordThePath) {
    struct Case {
        const char* name;
        std::string text;  // "-": no file
        int result;
    };
    std::string deep = "<Profile>";
    for (int i = 0; i < 300000; ++i) {
        deep += "<a>";  // deep enough to overflow the parser's stack
    }
    const Case cases[] = {{"missing.xml", "-", 1},
                          {"broken.xml", "<Profile><OrraControllerMap></Profile>", 1},
                          {"empty.xml", "", 1},
                          {"deep.xml", deep, 1},
                          {"noroot.xml", "<?xml version=\"1.0\" ?>\n<!-- nothing -->\n", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerProfile profile = twoControllers();
        const std::string path = c.text != "-" ? write(c.name, c.text) : file(c.name);
        EXPECT_EQ(profile.ReadProfile(path), c.result);
        EXPECT_EQ(profile.ControllerMaps.size(), 2u);
        EXPECT_EQ(profile.Path(), path);
        // A later write without a path goes to the path just recorded.
        ASSERT_EQ(profile.WriteProfile(), 0);
        ControllerProfile back;
        EXPECT_EQ(back.ReadProfile(path), 0);
        EXPECT_EQ(back.ControllerMaps.size(), 2u);
    }
}

TEST_F(ControllerProfileTest, RootWithoutMapsReadsEmpty) {
    ControllerProfile profile = twoControllers();
    // A successful read replaces the maps even when the root holds none, leaving the list empty.
    ASSERT_EQ(profile.ReadProfile(write("e.xml", "<Profile><Other/></Profile>")), 0);
    EXPECT_TRUE(profile.ControllerMaps.empty());
}

// No recorded path, a missing parent folder and a path that names a folder each give 1.
TEST_F(ControllerProfileTest, WritingNeedsAPathAndAWritablePlace) {
    ControllerProfile profile = twoControllers();
    EXPECT_EQ(profile.WriteProfile(), 1);
    EXPECT_EQ(profile.WriteProfile(file("no/such/folder/p.xml")), 1);
    EXPECT_EQ(profile.WriteProfile(dir_.string()), 1);
}

// A 256-character path is refused with 1 for both writing and reading. Unlike a failed parse, the
// refused read does not record it, so Path stays empty.
TEST_F(ControllerProfileTest, LongPathsAreRefusedAndLongTextsCut) {
    ControllerProfile profile = twoControllers();
    const std::string longPath = "/tmp/" + std::string(251, 'p');
    ASSERT_EQ(longPath.size(), 256u);
    EXPECT_EQ(profile.WriteProfile(longPath), 1);
    EXPECT_EQ(profile.ReadProfile(longPath), 1);
    EXPECT_EQ(profile.Path(), "");
    EXPECT_EQ(profile.ControllerMaps.size(), 2u);

    profile.ControllerMaps.front().Name = std::string(300, 'n');
    profile.ControllerMaps.front().InputMaps[0].Param = std::string(300, 'p');
    ASSERT_EQ(profile.WriteProfile(file("long.xml")), 0);
    // A 100000-character attribute from disk is cut on reading as well, and an ID beyond int range
    // does not stop the read.
    const std::string huge(100000, 'h');
    write("huge.xml", "<Profile><OrraControllerMap TypeName=\"" + huge +
                          "\"><OrraInputMap GUID=\"" + huge +
                          "\" ID=\"99999999999999\"/>"
                          "</OrraControllerMap></Profile>");
    for (const char* name : {"long.xml", "huge.xml"}) {
        SCOPED_TRACE(name);
        ControllerProfile back;
        ASSERT_EQ(back.ReadProfile(file(name)), 0);
        const OrraControllerMap& map = back.ControllerMaps.front();
        EXPECT_LE(map.Name.size(), OrraControllerMap::kMaxTextLength);
        EXPECT_LE(map.TypeName.size(), OrraControllerMap::kMaxTextLength);
        EXPECT_LE(map.InputMaps[0].Param.size(), OrraInputMap::kMaxTextLength);
        EXPECT_LE(map.InputMaps[0].GUID.size(), OrraInputMap::kMaxTextLength);
    }
    ControllerProfile back;
    ASSERT_EQ(back.ReadProfile(file("long.xml")), 0);
    // Over-long texts set in memory are saved cut: the map name comes back as 254 characters and
    // the Param as 255, so the two record types have different limits.
    EXPECT_EQ(back.ControllerMaps.front().Name, std::string(254, 'n'));
    EXPECT_EQ(back.ControllerMaps.front().InputMaps[0].Param, std::string(255, 'p'));
}

// The profile behind data/golden-profile.xml: markup characters, both quote kinds, control
// characters, UTF-8 and 8-bit texts, a negative type word, a map without inputs, empty texts.
ControllerProfile goldenProfile() {
    ControllerProfile profile;
    OrraControllerMap pad;
    pad.ID = 0;
    pad.Name = "Pad <0>_0";
    pad.TypeName = "Pad & \"Co\"";
    pad.GUID = "{0123ABCD-89AB-CDEF-0123-456789000000}";
    pad.InputMaps = {
        input(0, "X Axis", 0x2, 0, 1, "1.0 0", kX),
        input(1, "Button 1", 0x80000104u, 1, 6, "say \"hi\" it's > <", kButton),
        input(2, "Cam\xC3\xA9ra \xE2\x9C\x93", 0x204, 1, 11, "it's\ta\nb\x7f", kButton),
        input(3, "Cam\xE9", 0x304, 1, 0, "", kButton)};
    OrraControllerMap stick;
    stick.ID = -1;
    stick.Name = "Stick_1";
    stick.TypeName = "Stick";
    stick.GUID = "{1}";
    profile.ControllerMaps = {pad, stick, OrraControllerMap()};
    return profile;
}

// Each case saves a known profile and compares it byte for byte with a golden file. It then reads
// the golden file, checks that UTF-8 text, control characters and the negative type word arrive
// intact, and saves it again to the same bytes. The empty case reads back no maps, so the field
// checks are skipped.
TEST_F(ControllerProfileTest, WritesTheSameBytesAsEarlierReleases) {
    struct Case {
        const char* golden;
        ControllerProfile profile;
    };
    const Case cases[] = {{"golden-profile.xml", goldenProfile()},
                          {"golden-empty-profile.xml", ControllerProfile()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string golden = read(std::string(ORRA_CONTROLLERS_TEST_DATA) + "/" + c.golden);
        ASSERT_FALSE(golden.empty());
        ControllerProfile profile = c.profile;
        ASSERT_EQ(profile.WriteProfile(file("out.xml")), 0);
        EXPECT_EQ(read(file("out.xml")), golden);

        // A file of an earlier release reads back to what it was written from and saves unchanged.
        ControllerProfile back;
        ASSERT_EQ(back.ReadProfile(write("golden.xml", golden)), 0);
        ASSERT_EQ(back.ControllerMaps.size(), c.profile.ControllerMaps.size());
        if (!back.ControllerMaps.empty()) {
            const OrraInputMap& in = back.ControllerMaps.front().InputMaps[2];
            EXPECT_EQ(in.Name, "Cam\xC3\xA9ra \xE2\x9C\x93");
            EXPECT_EQ(in.Param, "it's\ta\nb\x7f");
            EXPECT_EQ(back.ControllerMaps.front().InputMaps[1].dwType, 0x80000104u);
        }
        ASSERT_EQ(back.WriteProfile(), 0);
        EXPECT_EQ(read(file("golden.xml")), golden);
    }
}

TEST_F(ControllerProfileTest, MemoryReadsAndPrintsAsTheFileDoes) {
    const std::string golden =
        read(std::string(ORRA_CONTROLLERS_TEST_DATA) + "/golden-profile.xml");
    ASSERT_FALSE(golden.empty());
    const ControllerProfile source = goldenProfile();
    std::string printed = "stale";
    // WriteProfileText replaces the string's content rather than appending to it, as the stale
    // start shows, and ReadProfileText records no path.
    ASSERT_EQ(source.WriteProfileText(&printed), 0);
    EXPECT_EQ(printed, golden);

    ControllerProfile fromText;
    ControllerProfile fromFile;
    ASSERT_EQ(fromText.ReadProfileText(golden), 0);
    ASSERT_EQ(fromFile.ReadProfile(write("golden.xml", golden)), 0);
    EXPECT_EQ(fromText.Path(), "");
    std::string again;
    ASSERT_EQ(fromText.WriteProfileText(&again), 0);
    EXPECT_EQ(again, golden);
    ASSERT_EQ(fromText.ControllerMaps.size(), fromFile.ControllerMaps.size());
    EXPECT_EQ(fromText.ControllerMaps.front().InputMaps[2].Param,
              fromFile.ControllerMaps.front().InputMaps[2].Param);

    // The limits hold however the bytes arrive: at most 16 MiB and 8192 '<'.
    auto markup = [](int elements) {
        std::string text = "<Profile>";
        for (int i = 0; i < elements; ++i) {
            text += "<a/>";
        }
        return text + "</Profile>";
    };
    auto padded = [](std::size_t size) {
        std::string text = "<Profile/>";
        return text + std::string(size - text.size(), ' ');
    };
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    // markup(n) holds n + 2 '<': 8190 elements give exactly 8192 and pass, 8191 give 8193 and fail
    // with 1. padded(size) builds a document of exactly size bytes, so 16 << 20 is the largest
    // accepted.
    const Case cases[] = {{"broken", "<Profile><OrraControllerMap></Profile>", 1},
                          {"empty", "", 1},
                          {"no root", "<?xml version=\"1.0\" ?>\n<!-- nothing -->\n", 2},
                          {"8192 tags", markup(8190), 0},
                          {"8193 tags", markup(8191), 1},
                          {"16 MiB", padded(16u << 20), 0},
                          {"16 MiB and a byte", padded((16u << 20) + 1), 1}};
    // Text and file reading must agree in every case. A success replaces the two starting maps
    // with none, since none of these documents holds a map, while a failure keeps both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerProfile text = twoControllers();
        ControllerProfile file = twoControllers();
        EXPECT_EQ(text.ReadProfileText(c.text), c.result);
        EXPECT_EQ(file.ReadProfile(write("case.xml", c.text)), c.result);
        EXPECT_EQ(text.ControllerMaps.size(), c.result == 0 ? 0u : 2u);
        EXPECT_EQ(file.ControllerMaps.size(), text.ControllerMaps.size());
    }
}

// A save that fails part way must return 1 and leave the earlier file unchanged byte for byte,
// readable, and the only entry in the folder.
TEST_F(ControllerProfileTest, FailedSaveReportsItAndKeepsTheOldFile) {
    const std::string path = file("keep.xml");
    ControllerProfile small;
    small.ControllerMaps.emplace_back();
    small.ControllerMaps.back().Name = "Old_0";
    ASSERT_EQ(small.WriteProfile(path), 0);
    const std::string before = read(path);
    ASSERT_LT(before.size(), 200u);

    // A file-size limit of 200 bytes, set in a child so that this process keeps writing freely.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error return instead of
        // terminating the child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{200, 200};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            // Exit code 99 marks a failed setrlimit, which the check for status 1 then catches.
            _exit(99);
        }
        ControllerProfile large = twoControllers();
        // _exit hands WriteProfile's result back as the exit status and skips the test framework's
        // shutdown in the child.
        _exit(large.WriteProfile(path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read(path), before);
    ControllerProfile back;
    ASSERT_EQ(back.ReadProfile(path), 0);
    EXPECT_EQ(back.ControllerMaps.front().Name, "Old_0");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Param keeps at most 255 bytes. 254 'a' plus the two-byte é is 256 bytes, and the whole character
// is dropped rather than split, as is the four-byte one. 254 'a' plus 'b' is exactly 255 and
// stays. Text that is not valid UTF-8 is cut by single bytes, so two 0xE9 bytes lose only the
// second. Rereading after a save must give the same text.
TEST_F(ControllerProfileTest, CutTextsKeepWholeCharactersAndEightBitTextsRoundTrip) {
    const std::string a254(254, 'a');
    struct Case {
        const char* name;
        std::string param;  // as stored in the file
        std::string read;   // as read
    };
    const Case cases[] = {
        {"UTF-8 cut before a two-byte character", a254 + "\xC3\xA9", a254},
        {"UTF-8 cut before a four-byte character", a254 + "\xF0\x9F\x8E\xA5", a254},
        {"UTF-8 that fits", a254 + "b", a254 + "b"},
        {"8-bit code page at the end", "Zoom \xE9", "Zoom \xE9"},
        {"8-bit code page cut", a254 + "\xE9\xE9", a254 + "\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            write("text.xml",
                  "<?xml version=\"1.0\" ?>\n<Profile>\n    <OrraControllerMap "
                  "Name=\"Cam\xE9\">\n        <OrraInputMap Param=\"" +
                      c.param + "\" />\n    </OrraControllerMap>\n</Profile>\n");
        ControllerProfile profile;
        ASSERT_EQ(profile.ReadProfile(path), 0);
        EXPECT_EQ(profile.ControllerMaps.front().Name, "Cam\xE9");
        EXPECT_EQ(profile.ControllerMaps.front().InputMaps.at(0).Param, c.read);
        ASSERT_EQ(profile.WriteProfile(), 0);
        ControllerProfile back;
        ASSERT_EQ(back.ReadProfile(path), 0);
        EXPECT_EQ(back.ControllerMaps.front().Name, "Cam\xE9");
        EXPECT_EQ(back.ControllerMaps.front().InputMaps.at(0).Param, c.read);
    }
    // Texts set in memory are cut the same way on save.
    ControllerProfile profile;
    profile.ControllerMaps.emplace_back();
    profile.ControllerMaps.back().Name = std::string(253, 'n') + "\xE2\x9C\x93";
    ASSERT_EQ(profile.WriteProfile(file("memory.xml")), 0);
    ControllerProfile back;
    ASSERT_EQ(back.ReadProfile(file("memory.xml")), 0);
    // 253 'n' plus a three-byte character is 256 bytes, over the 254 name limit, so the character
    // goes whole and 253 bytes remain.
    EXPECT_EQ(back.ControllerMaps.front().Name, std::string(253, 'n'));
}

TEST_F(ControllerProfileTest, ClearProfileAndIndexedAccess) {
    ControllerProfile profile = twoControllers();
    // ControllerMapAt gives nullptr for indices outside 0 to size − 1, here 2 and -1, and
    // ClearProfile empties the maps.
    ASSERT_NE(profile.ControllerMapAt(1), nullptr);
    EXPECT_EQ(profile.ControllerMapAt(1)->Name, "Pad <1>_1");
    EXPECT_EQ(profile.ControllerMapAt(2), nullptr);
    EXPECT_EQ(profile.ControllerMapAt(-1), nullptr);
    profile.ClearProfile();
    EXPECT_TRUE(profile.ControllerMaps.empty());
}

}  // namespace
