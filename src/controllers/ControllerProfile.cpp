#include "controllers/ControllerProfile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr const char* kComment = "Brightfold Lumis Orra Profile";
constexpr const char* kRootName = "Profile";
constexpr const char* kControllerMapName = "OrraControllerMap";
constexpr const char* kInputMapName = "OrraInputMap";
// A profile holds a few controllers of a few dozen inputs: kilobytes. The XML library reads a
// whole file into memory, so anything far larger is refused rather than loaded.
constexpr std::uintmax_t kMaxProfileFileSize = 16u * 1024u * 1024u;
// The XML library parses (and frees) nested elements recursively, about 200 bytes of stack per
// level: a file of nothing but "<a><a><a>..." would overflow the stack long before the size
// limit. Nesting can be no deeper than the number of '<' in the file, so that count is bounded
// instead; a profile of eight controllers with every object mapped needs about 2500.
constexpr std::size_t kMaxProfileMarkup = 8192;

std::string cut(const char* text, size_t limit) {
    if (text == nullptr) {
        return {};
    }
    std::string value(text);
    if (value.size() > limit) {
        value.resize(limit);
    }
    return value;
}

std::string cut(const std::string& text, size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

void queryInt(const TiXmlElement& element, const char* name, int32_t* field) {
    int value = 0;
    if (element.QueryIntAttribute(name, &value) == TIXML_SUCCESS) {
        *field = value;
    }
}

OrraInputMap readInputMap(const TiXmlElement& element) {
    OrraInputMap input;
    int32_t dwType = 0;
    queryInt(element, "ID", &input.ID);
    input.GUID = cut(element.Attribute("GUID"), OrraInputMap::kMaxTextLength);
    queryInt(element, "dwType", &dwType);
    input.dwType = static_cast<uint32_t>(dwType);
    queryInt(element, "Type", &input.Type);
    queryInt(element, "ActionID", &input.ActionID);
    input.Name = cut(element.Attribute("Name"), OrraInputMap::kMaxTextLength);
    input.Param = cut(element.Attribute("Param"), OrraInputMap::kMaxTextLength);
    return input;
}

OrraControllerMap readControllerMap(const TiXmlElement& element) {
    OrraControllerMap map;
    queryInt(element, "ID", &map.ID);
    map.Name = cut(element.Attribute("Name"), OrraControllerMap::kMaxTextLength);
    map.TypeName = cut(element.Attribute("TypeName"), OrraControllerMap::kMaxTextLength);
    map.GUID = cut(element.Attribute("GUID"), OrraControllerMap::kMaxTextLength);
    // Every element after the first input map counts as one, whatever its name: older writers
    // were not consistent about element names.
    for (const TiXmlElement* child = element.FirstChildElement(kInputMapName); child != nullptr;
         child = child->NextSiblingElement()) {
        map.InputMaps.push_back(readInputMap(*child));
    }
    return map;
}

bool loadableFile(const std::string& path) {
    std::error_code ec;
    // The XML library sizes its buffer from the file's length: a folder or a device node would
    // give it a nonsense length.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxProfileFileSize) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::size_t markup = 0;
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        markup += static_cast<std::size_t>(std::count(buffer, buffer + in.gcount(), '<'));
        if (markup > kMaxProfileMarkup) {
            return false;
        }
    }
    return !in.bad();
}

// 0 read, 1 not loadable, 2 no root element.
int parseInto(const std::string& path, std::list<OrraControllerMap>* maps) {
    if (!loadableFile(path)) {
        return 1;
    }
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str(), TIXML_DEFAULT_ENCODING)) {
        return 1;
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        return 2;
    }
    std::list<OrraControllerMap> read;
    for (const TiXmlElement* element = root->FirstChildElement(kControllerMapName);
         element != nullptr; element = element->NextSiblingElement()) {
        read.push_back(readControllerMap(*element));
    }
    maps->swap(read);
    return 0;
}

bool saveTo(const std::string& path, const std::list<OrraControllerMap>& maps) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    document.LinkEndChild(new TiXmlComment(kComment));
    auto* root = new TiXmlElement(kRootName);
    document.LinkEndChild(root);
    for (const OrraControllerMap& map : maps) {
        auto* mapElement = new TiXmlElement(kControllerMapName);
        mapElement->SetAttribute("ID", map.ID);
        mapElement->SetAttribute("Name", cut(map.Name, OrraControllerMap::kMaxTextLength));
        mapElement->SetAttribute("TypeName", cut(map.TypeName, OrraControllerMap::kMaxTextLength));
        mapElement->SetAttribute("GUID", cut(map.GUID, OrraControllerMap::kMaxTextLength));
        root->LinkEndChild(mapElement);
        for (const OrraInputMap& input : map.InputMaps) {
            auto* inputElement = new TiXmlElement(kInputMapName);
            inputElement->SetAttribute("ID", input.ID);
            inputElement->SetAttribute("GUID", cut(input.GUID, OrraInputMap::kMaxTextLength));
            // The type word is stored as its 32-bit pattern read signed.
            inputElement->SetAttribute("dwType", static_cast<int32_t>(input.dwType));
            inputElement->SetAttribute("Type", input.Type);
            inputElement->SetAttribute("ActionID", input.ActionID);
            inputElement->SetAttribute("Name", cut(input.Name, OrraInputMap::kMaxTextLength));
            inputElement->SetAttribute("Param", cut(input.Param, OrraInputMap::kMaxTextLength));
            mapElement->LinkEndChild(inputElement);
        }
    }
    return document.SaveFile(path.c_str());
}

}  // namespace

int ControllerProfile::ReadProfile(const std::string& path) {
    if (path.size() > kMaxPathLength) {
        return 1;
    }
    path_ = path;
    try {
        return parseInto(path, &ControllerMaps);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] reading %s failed: %s\n", path.c_str(),
                     error.what());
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
    try {
        return saveTo(path_, ControllerMaps) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[ControllerProfile] writing %s failed: %s\n", path_.c_str(),
                     error.what());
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
