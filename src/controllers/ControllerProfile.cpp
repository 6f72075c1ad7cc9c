#include "controllers/ControllerProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "controllers/TextLimit.h"

namespace {

namespace fs = std::filesystem;
using orra::controllers::cutText;

constexpr const char* kComment = "Brightfold Lumis Orra Profile";
constexpr const char* kRootName = "Profile";
constexpr const char* kControllerMapName = "OrraControllerMap";
constexpr const char* kInputMapName = "OrraInputMap";
// A profile holds a few controllers of a few dozen inputs: kilobytes. The whole file is read
// into memory, so anything far larger is refused rather than loaded.
constexpr std::size_t kMaxProfileFileSize = 16u * 1024u * 1024u;
// Nesting can be no deeper than the number of '<' in the file, and a file of nothing but
// "<a><a><a>..." costs the parser a node per '<' however it limits depth; so that count is
// bounded. A profile of eight controllers with every object mapped needs about 2500.
constexpr std::size_t kMaxProfileMarkup = 8192;
// Attempts at a fresh temporary name before a save gives up.
constexpr int kTemporaryNameAttempts = 16;

// ---- Reading -------------------------------------------------------------------------------

// Reads an integer attribute as the files have always been read: leading blanks, an optional
// sign, then at least one digit; whatever follows the digits is ignored ("12abc" is 12, "0x10"
// is 0). A value outside [minimum, maximum] does not read. Locale-independent.
bool parseInteger(const char* text, int64_t minimum, int64_t maximum, int64_t* value) {
    if (text == nullptr) {
        return false;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
           *text == '\f') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    const char* end = text;
    while (*end >= '0' && *end <= '9') {
        ++end;
    }
    uint64_t magnitude = 0;
    const auto [next, error] = std::from_chars(text, end, magnitude);
    if (next == text || error != std::errc() || magnitude > (uint64_t{1} << 40)) {
        return false;
    }
    const int64_t parsed =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (parsed < minimum || parsed > maximum) {
        return false;
    }
    *value = parsed;
    return true;
}

void queryInt(const tinyxml2::XMLElement& element, const char* name, int32_t* field) {
    int64_t value = 0;
    if (parseInteger(element.Attribute(name), std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<int32_t>::max(), &value)) {
        *field = static_cast<int32_t>(value);
    }
}

std::string queryText(const tinyxml2::XMLElement& element, const char* name, std::size_t limit) {
    const char* value = element.Attribute(name);
    return value != nullptr ? cutText(value, limit) : std::string();
}

OrraInputMap readInputMap(const tinyxml2::XMLElement& element) {
    OrraInputMap input;
    queryInt(element, "ID", &input.ID);
    input.GUID = queryText(element, "GUID", OrraInputMap::kMaxTextLength);
    // Written as its 32-bit pattern read signed; a file that stored it unsigned reads the same.
    int64_t dwType = 0;
    if (parseInteger(element.Attribute("dwType"), std::numeric_limits<int32_t>::min(),
                     std::numeric_limits<uint32_t>::max(), &dwType)) {
        input.dwType = static_cast<uint32_t>(dwType);
    }
    queryInt(element, "Type", &input.Type);
    queryInt(element, "ActionID", &input.ActionID);
    input.Name = queryText(element, "Name", OrraInputMap::kMaxTextLength);
    input.Param = queryText(element, "Param", OrraInputMap::kMaxTextLength);
    return input;
}

OrraControllerMap readControllerMap(const tinyxml2::XMLElement& element) {
    OrraControllerMap map;
    queryInt(element, "ID", &map.ID);
    map.Name = queryText(element, "Name", OrraControllerMap::kMaxTextLength);
    map.TypeName = queryText(element, "TypeName", OrraControllerMap::kMaxTextLength);
    map.GUID = queryText(element, "GUID", OrraControllerMap::kMaxTextLength);
    // Every element after the first input map counts as one, whatever its name: older writers
    // were not consistent about element names.
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(kInputMapName);
         child != nullptr; child = child->NextSiblingElement()) {
        map.InputMaps.push_back(readInputMap(*child));
    }
    return map;
}

// The whole file, when it is a regular file of at most kMaxProfileFileSize bytes. A folder or a
// device node is not a profile.
bool readFile(const std::string& path, std::string* text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) <= kMaxProfileFileSize;
    std::string content;
    char buffer[16384];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // The file may grow between the size check and the read.
        ok = content.size() + static_cast<std::size_t>(got) <= kMaxProfileFileSize;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    text->swap(content);
    return true;
}

// 0 read, 1 not loadable (too large, too much markup, not well-formed), 2 no root element.
int parseInto(std::string_view text, std::list<OrraControllerMap>* maps) {
    if (text.size() > kMaxProfileFileSize ||
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > kMaxProfileMarkup) {
        return 1;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        return 1;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) {
        return 2;
    }
    std::list<OrraControllerMap> read;
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(kControllerMapName);
         element != nullptr; element = element->NextSiblingElement()) {
        read.push_back(readControllerMap(*element));
    }
    maps->swap(read);
    return 0;
}

// ---- Writing -------------------------------------------------------------------------------
// Profiles on disk keep the byte layout they have always had, which other installations and
// the operators' version control compare against: "<?xml version="1.0" ?>", four blanks per
// level, empty elements closed with " />", a value holding a double quote in single quotes,
// markup characters as named entities and control characters as "&#xNN;". The XML library's own
// printer lays documents out differently, so the file is printed here.

void appendAttribute(std::string* out, const char* name, const std::string& value) {
    const char quote = value.find('"') != std::string::npos ? '\'' : '"';
    *out += ' ';
    *out += name;
    *out += '=';
    *out += quote;
    for (const char c : value) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += "&quot;";
                break;
            case '\'':
                *out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char reference[8];
                    std::snprintf(reference, sizeof reference, "&#x%02X;",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    *out += reference;
                } else {
                    *out += c;
                }
                break;
        }
    }
    *out += quote;
}

void appendAttribute(std::string* out, const char* name, int32_t value) {
    appendAttribute(out, name, std::to_string(value));
}

std::string printProfile(const std::list<OrraControllerMap>& maps) {
    std::string out = "<?xml version=\"1.0\" ?>\n<!--";
    out += kComment;
    out += "-->\n<";
    out += kRootName;
    if (maps.empty()) {
        return out + " />\n";
    }
    out += ">\n";
    for (const OrraControllerMap& map : maps) {
        out += "    <";
        out += kControllerMapName;
        appendAttribute(&out, "ID", map.ID);
        appendAttribute(&out, "Name", cutText(map.Name, OrraControllerMap::kMaxTextLength));
        appendAttribute(&out, "TypeName", cutText(map.TypeName, OrraControllerMap::kMaxTextLength));
        appendAttribute(&out, "GUID", cutText(map.GUID, OrraControllerMap::kMaxTextLength));
        if (map.InputMaps.empty()) {
            out += " />\n";
            continue;
        }
        out += ">\n";
        for (const OrraInputMap& input : map.InputMaps) {
            out += "        <";
            out += kInputMapName;
            appendAttribute(&out, "ID", input.ID);
            appendAttribute(&out, "GUID", cutText(input.GUID, OrraInputMap::kMaxTextLength));
            // The type word is stored as its 32-bit pattern read signed.
            appendAttribute(&out, "dwType", static_cast<int32_t>(input.dwType));
            appendAttribute(&out, "Type", input.Type);
            appendAttribute(&out, "ActionID", input.ActionID);
            appendAttribute(&out, "Name", cutText(input.Name, OrraInputMap::kMaxTextLength));
            appendAttribute(&out, "Param", cutText(input.Param, OrraInputMap::kMaxTextLength));
            out += " />\n";
        }
        out += "    </";
        out += kControllerMapName;
        out += ">\n";
    }
    out += "</";
    out += kRootName;
    out += ">\n";
    return out;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Replaces the file at path with text, or leaves it exactly as it was: the text goes to a new
// file in the same folder, which takes the old file's place only once every byte is on disk. A
// full disk, a quota or a file-size limit therefore never leaves a cut profile behind.
bool replaceFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::path target(path);
    // A profile reached through a link is replaced where it lives, so that the link stays.
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec) {
            return false;
        }
    }
    const std::string folder = target.has_parent_path() ? target.parent_path().string() + "/" : "";
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        temporary = folder + "." + target.filename().string() + ".tmp-" +
                    std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    // The operator's permissions on an existing profile carry over to the new file.
    struct stat existing {};
    bool ok = true;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}  // namespace

int ControllerProfile::ReadProfile(const std::string& path) {
    if (path.size() > kMaxPathLength) {
        return 1;
    }
    path_ = path;
    std::string text;
    try {
        if (!readFile(path, &text)) {
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] reading %s failed: %s\n", path.c_str(),
                     error.what());
        return 1;
    }
    return ReadProfileText(text);
}

int ControllerProfile::ReadProfileText(std::string_view text) {
    try {
        return parseInto(text, &ControllerMaps);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] reading a profile failed: %s\n", error.what());
        return 1;
    }
}

int ControllerProfile::WriteProfile(const std::string& path) {
    if (path.size() > kMaxPathLength) {
        return 1;
    }
    path_ = path;
    return WriteProfile();
}

int ControllerProfile::WriteProfile() {
    if (path_.empty()) {
        return 1;
    }
    std::string text;
    if (WriteProfileText(&text) != 0) {
        return 1;
    }
    try {
        return replaceFile(path_, text) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] writing %s failed: %s\n", path_.c_str(),
                     error.what());
        return 1;
    }
}

int ControllerProfile::WriteProfileText(std::string* text) const {
    try {
        std::string printed = printProfile(ControllerMaps);
        text->swap(printed);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] printing a profile failed: %s\n", error.what());
        return 1;
    }
}

void ControllerProfile::ClearProfile() {
    ControllerMaps.clear();
}

OrraControllerMap* ControllerProfile::ControllerMapAt(int index) {
    if (index < 0) {
        return nullptr;
    }
    for (OrraControllerMap& map : ControllerMaps) {
        if (index-- == 0) {
            return &map;
        }
    }
    return nullptr;
}
