// The host defines no plug-in's version symbol.
#define MNoVersionString
#include <maya/MFnPlugin.h>

#include "HostState.h"

#include <algorithm>

using standin::Failure;
using standin::detail::HostState;
using standin::detail::Lock;
using standin::detail::ObjectAccess;
using standin::detail::onMainThread;
using standin::detail::report;
using standin::detail::state;

namespace {

// Finds the registered plug-in entry whose id matches the object, rejecting objects of any other
// API type before searching; the returned pointer refers into the host's plug-in list.
standin::detail::PluginEntry* pluginLocked(const MObject& object) {
    if (object.apiType() != MFn::kPlugin) {
        return nullptr;
    }
    for (standin::detail::PluginEntry& plugin : state().plugins) {
        if (plugin.id == ObjectAccess::id(object)) {
            return &plugin;
        }
    }
    return nullptr;
}

}  // namespace

// The required API version argument is ignored; when attachment fails, object_ is left as it was
// and vendor and version are not recorded.
MFnPlugin::MFnPlugin(MObject& obj, const char* vendor, const char* version,
                     const char* /*requiredApiVersion*/, MStatus* ReturnStatus) {
    if (!onMainThread("MFnPlugin::MFnPlugin")) {
        report(ReturnStatus, MStatus::kFailure);
        return;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    // The injected failure is checked first, so a test-armed PluginAttach failure is reported even
    // when obj is an unknown plug-in.
    MStatus status = standin::detail::injectedLocked(Failure::PluginAttach);
    standin::detail::PluginEntry* plugin = pluginLocked(obj);
    if (status && plugin == nullptr) {
        status = MStatus::kInvalidParameter;
    }
    if (status) {
        object_ = obj;
        // Null vendor or version strings are stored as empty strings.
        plugin->vendor = vendor != nullptr ? vendor : "";
        plugin->version = version != nullptr ? version : "";
    }
    report(ReturnStatus, status);
}

// The plug-in, a non-null creator and a non-empty name are checked before the injected failure, so
// bad arguments report kInvalidParameter even while a failure is armed; the syntax function is
// ignored.
MStatus MFnPlugin::registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                                   MCreateSyntaxFunction) {
    if (!onMainThread("MFnPlugin::registerCommand")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    if (pluginLocked(object_) == nullptr || creatorFunction == nullptr ||
        commandName.length() == 0) {
        return MStatus::kInvalidParameter;
    }
    MStatus status = standin::detail::injectedLocked(Failure::RegisterCommand);
    if (!status) {
        return status;
    }
    const std::string name = commandName.asChar();
    // Command names are unique across all plug-ins: a name that any plug-in has already registered
    // returns kFailure and adds no entry.
    for (const standin::detail::CommandEntry& command : host.commands) {
        if (command.name == name) {
            return MStatus::kFailure;
        }
    }
    // The owner's id is stored so that deregisterCommand removes only commands this plug-in
    // registered.
    host.commands.push_back({name, creatorFunction, ObjectAccess::id(object_)});
    return MStatus::kSuccess;
}

MStatus MFnPlugin::deregisterCommand(const MString& commandName) {
    if (!onMainThread("MFnPlugin::deregisterCommand")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    if (pluginLocked(object_) == nullptr) {
        return MStatus::kInvalidParameter;
    }
    MStatus status = standin::detail::injectedLocked(Failure::DeregisterCommand);
    if (!status) {
        return status;
    }
    const std::string name = commandName.asChar();
    // Matches on both name and owner, so a same-named command owned by another plug-in yields
    // kNotFound.
    auto it =
        std::find_if(host.commands.begin(), host.commands.end(),
                     [&](const standin::detail::CommandEntry& command) {
                         return command.name == name && command.plugin == ObjectAccess::id(object_);
                     });
    if (it == host.commands.end()) {
        return MStatus::kNotFound;
    }
    host.commands.erase(it);
    return MStatus::kSuccess;
}

// The bool and both MString pointer arguments are ignored; on success the array holds one name,
// the one actually given to the item.
MStringArray MFnPlugin::addMenuItem(const MString& menuItemName, const MString& parentName,
                                    const MString& commandName, const MString& commandParams, bool,
                                    const MString*, MStatus* retStatus, const MString*) {
    if (!onMainThread("MFnPlugin::addMenuItem")) {
        report(retStatus, MStatus::kFailure);
        return MStringArray();
    }
    HostState& host = state();
    Lock lock(host.mutex);
    MStringArray names;
    if (pluginLocked(object_) == nullptr || menuItemName.length() == 0 ||
        parentName.length() == 0) {
        report(retStatus, MStatus::kInvalidParameter);
        return names;
    }
    // Item names are unique in the host's interface; a clash gets a number appended.
    std::string name = menuItemName.asChar();
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(
            host.menus.begin(), host.menus.end(),
            [&](const standin::detail::MenuEntry& e) { return e.item.name == candidate; });
    };
    // Each candidate is built from the requested name plus a counter, so suffixes never pile up:
    // with Tool and Tool1 taken, the loop tries Tool1, then Tool2, and settles on Tool2.
    for (unsigned n = 1; taken(name); ++n) {
        name = std::string(menuItemName.asChar()) + std::to_string(n);
    }
    standin::detail::MenuEntry entry;
    // Fields are the unique name, the requested label, the parent, the command and its parameters.
    entry.item = {name, menuItemName.asChar(), parentName.asChar(), commandName.asChar(),
                  commandParams.asChar()};
    entry.plugin = ObjectAccess::id(object_);
    host.menus.push_back(entry);
    names.append(name.c_str());
    report(retStatus, MStatus::kSuccess);
    return names;
}

// Removal is by unique name, regardless of which plug-in added the item, and only the first match
// for each name is erased.
MStatus MFnPlugin::removeMenuItem(MStringArray& menuItemNames) {
    if (!onMainThread("MFnPlugin::removeMenuItem")) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    if (pluginLocked(object_) == nullptr) {
        return MStatus::kInvalidParameter;
    }
    MStatus status;
    for (unsigned i = 0; i < menuItemNames.length(); ++i) {
        const std::string name = menuItemNames[i].asChar();
        auto it =
            std::find_if(host.menus.begin(), host.menus.end(),
                         [&](const standin::detail::MenuEntry& e) { return e.item.name == name; });
        if (it == host.menus.end()) {
            // A missing name sets kNotFound but does not stop the loop, so the names that are
            // found are still removed.
            status = MStatus::kNotFound;
        } else {
            host.menus.erase(it);
        }
    }
    return status;
}

MString MFnPlugin::vendor(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnPlugin::vendor")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    Lock lock(state().mutex);
    const standin::detail::PluginEntry* plugin = pluginLocked(object_);
    report(ReturnStatus, plugin != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    // Reports the vendor recorded at attachment, or an empty string with kInvalidParameter when
    // object_ is not a known plug-in.
    return plugin != nullptr ? MString(plugin->vendor.c_str()) : MString();
}

MString MFnPlugin::version(MStatus* ReturnStatus) const {
    if (!onMainThread("MFnPlugin::version")) {
        report(ReturnStatus, MStatus::kFailure);
        return MString();
    }
    Lock lock(state().mutex);
    const standin::detail::PluginEntry* plugin = pluginLocked(object_);
    report(ReturnStatus, plugin != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    // Same lookup as vendor(), returning the version string stored by the constructor.
    return plugin != nullptr ? MString(plugin->version.c_str()) : MString();
}
