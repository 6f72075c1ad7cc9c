#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One axis or button of a controller and the action it triggers. Texts longer than their limits
// are cut to fit, without splitting a character, when a profile is read or written.
struct OrraInputMap {
    static constexpr size_t kMaxTextLength = 255;  // Name, Param, GUID

    std::string Name;      // the object's name on the device
    int32_t ID = 0;        // the object's position in its device's object list
    int32_t Type = 0;      // 0 axis, 1 button
    int32_t ActionID = 0;  // axis or button action identifier
    std::string Param;     // the action's parameter as text
    uint32_t dwType = 0;   // the object's type word; bits 8-23 are a button's number
    std::string GUID;      // object-type GUID as braced text; selects the state value followed

    // Runtime values, never stored. Written by polling (axes 0..axis range, buttons 0 or 1).
    int32_t CurrentValue = 0;
    int32_t PreviousValue = 0;
    int32_t ToggleState = 0;  // 0 or 1, shown on the indicator lights
};

// Lets a ControllerMapRef notice that the map holding it is gone. Every map object has one of
// its own: a copy or a moved-to map is a different object and gets a new one, and assigning
// another map's contents keeps it (the object, and the references to it, stay).
class ControllerMapAnchor {
  public:
    ControllerMapAnchor() = default;
    ControllerMapAnchor(const ControllerMapAnchor&) {}
    ControllerMapAnchor(ControllerMapAnchor&&) noexcept {}
    ControllerMapAnchor& operator=(const ControllerMapAnchor&) { return *this; }
    ControllerMapAnchor& operator=(ControllerMapAnchor&&) noexcept { return *this; }

    // Made on first use, so that the working copies of the action cycle cost nothing. Main
    // thread (profile loading).
    std::weak_ptr<const void> token() const {
        if (!token_) {
            token_ = std::make_shared<char>();
        }
        return token_;
    }

  private:
    mutable std::shared_ptr<char> token_;
};

// One game controller: its identity and its input maps.
struct OrraControllerMap {
    static constexpr size_t kMaxTextLength = 254;  // Name, TypeName, GUID

    std::string Name;      // instance name, "_", joystick id
    std::string TypeName;  // instance name
    std::string GUID;      // instance GUID as braced text
    int32_t ID = 0;        // match marker of profile loading: -1 unmatched, 0 matched
    std::vector<OrraInputMap> InputMaps;
    ControllerMapAnchor Anchor;  // runtime only, never stored
};

// A link to one controller map that cannot dangle: it reads as nullptr once the map is gone,
// whether it was erased, cleared with ClearProfile, replaced by ReadProfile or destroyed with its
// profile. The pointer it gives is valid until the profile next changes; the profile's lists do
// not change while polling runs.
class ControllerMapRef {
  public:
    ControllerMapRef() = default;
    explicit ControllerMapRef(OrraControllerMap* map)
        : token_(map != nullptr ? map->Anchor.token() : std::weak_ptr<const void>()), map_(map) {}

    OrraControllerMap* get() const { return token_.expired() ? nullptr : map_; }
    // Reads like the plain pointer it replaces.
    operator OrraControllerMap*() const { return get(); }  // NOLINT(google-explicit-constructor)

  private:
    std::weak_ptr<const void> token_;
    OrraControllerMap* map_ = nullptr;
};

// The controller profile in memory and its XML file. Main thread only, except that polling writes
// the runtime values of the input maps; the lists themselves do not change while polling runs.
class ControllerProfile {
  public:
    static constexpr size_t kMaxPathLength = 255;

    // Controller maps in file order, then in the order they were appended. A list, so that a
    // pointer to one map stays valid while others are appended or removed.
    std::list<OrraControllerMap> ControllerMaps;

    // 0 read; 1 the file could not be loaded (missing, unreadable, not well-formed) or the path is
    // longer than kMaxPathLength; 2 the document has no root element. The path is recorded even
    // when the read then fails (not when it is too long); the maps change only on 0.
    [[nodiscard]] int ReadProfile(const std::string& path);
    // Writes to path, which becomes the profile's path. 0 saved; 1 not saved (a path longer than
    // kMaxPathLength, or the file could not be written in full: a file already there is then left
    // exactly as it was).
    [[nodiscard]] int WriteProfile(const std::string& path);
    // Writes to the recorded path: 1 when there is none.
    [[nodiscard]] int WriteProfile();

    // The same reading and writing on bytes in memory: the file functions go through these, so a
    // profile held in memory reads and prints exactly as its file does. Neither touches the path.
    // ReadProfileText: 0 read; 1 not well-formed, or beyond what a profile file may hold (16 MiB,
    // 8192 '<'); 2 no root element; the maps change only on 0. WriteProfileText: 0 with the
    // file's bytes in *text; 1 when they could not be built (out of memory), *text then as it was.
    [[nodiscard]] int ReadProfileText(std::string_view text);
    [[nodiscard]] int WriteProfileText(std::string* text) const;

    // Removes every controller map with its input maps.
    void ClearProfile();

    // The file last named to ReadProfile or WriteProfile; empty when none was.
    const std::string& Path() const { return path_; }

    // The map at that position, or nullptr.
    OrraControllerMap* ControllerMapAt(int index);

  private:
    std::string path_;
};
