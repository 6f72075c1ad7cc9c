#include "DuplicateNode.h"

#include <cctype>
#include <vector>

namespace standin::detail {
namespace {

constexpr std::size_t kMaxNameLength = 255;
// Trailing numbers longer than this are part of the name rather than a counter to move on.
constexpr std::size_t kMaxCounterDigits = 18;

bool nameTakenLocked(const std::string& name) {
    return !state().scene.match(name).empty();
}

// Copies source's curves onto copy (both live; source's curves drive source).
void copyCurvesLocked(std::uint64_t source, std::uint64_t copy) {
    Scene& scene = state().scene;
    const std::map<std::string, std::uint64_t> drivenBy = scene.find(source)->drivenBy;
    const std::string copyName = scene.find(copy)->name;
    for (const auto& [attribute, curveId] : drivenBy) {
        const Node* curve = scene.find(curveId);
        if (curve == nullptr) {
            continue;
        }
        const MFn::Type type = curve->type;
        const std::vector<CurveKey> keys = curve->keys;
        Node* added = scene.addCurve(type, scene.uniqueCurveName(copyName + "_" + attribute));
        added->drivesNode = copy;
        added->drivesAttribute = attribute;
        added->keys = keys;
        scene.find(copy)->drivenBy[attribute] = added->id;
    }
}

// Copies source (a live DAG node) and what is below it under parent, named name. The root's
// camera shapes are named after it; deeper nodes keep their names, their paths differing by the
// root's.
Node* copyTreeLocked(std::uint64_t source, std::uint64_t parent, const std::string& name,
                     bool root) {
    Scene& scene = state().scene;
    const Node original = *scene.find(source);
    Node* copy = scene.addDagNode(original.kind, name, parent);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->attributes = original.attributes;
    const std::uint64_t copyId = copy->id;
    copyCurvesLocked(source, copyId);
    for (std::uint64_t child : original.children) {
        const Node* below = scene.find(child);
        const std::string childName = root && below->kind == NodeKind::Camera
                                          ? freeNodeNameLocked(name + "Shape")
                                          : below->name;
        copyTreeLocked(child, copyId, childName, false);
    }
    return scene.find(copyId);
}

}  // namespace

bool validNodeName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength ||
        !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

std::string freeNodeNameLocked(const std::string& wanted) {
    if (!nameTakenLocked(wanted)) {
        return wanted;
    }
    std::size_t digits = 0;
    while (digits < wanted.size() &&
           std::isdigit(static_cast<unsigned char>(wanted[wanted.size() - 1 - digits]))) {
        ++digits;
    }
    std::string base = wanted;
    unsigned long long number = 1;
    if (digits > 0 && digits <= kMaxCounterDigits) {
        base = wanted.substr(0, wanted.size() - digits);
        number = std::stoull(wanted.substr(wanted.size() - digits)) + 1;
    }
    // Every node has one name, so a free one is found within as many tries as there are nodes.
    for (;; ++number) {
        const std::string name = base + std::to_string(number);
        if (!nameTakenLocked(name)) {
            return name;
        }
    }
}

Node* duplicateLocked(std::uint64_t source, const std::string& name, std::string* error) {
    const Node* original = state().scene.find(source);
    if (original == nullptr || original->kind != NodeKind::Transform) {
        *error = "Only transforms can be duplicated.";
        return nullptr;
    }
    if (!name.empty() && !validNodeName(name)) {
        *error = "Invalid name '" + name + "'.";
        return nullptr;
    }
    const std::string rootName = freeNodeNameLocked(name.empty() ? original->name : name);
    Node* copy = copyTreeLocked(source, original->parent, rootName, true);
    if (copy == nullptr) {
        *error = "Cannot create '" + rootName + "'.";
    }
    return copy;
}

}  // namespace standin::detail
