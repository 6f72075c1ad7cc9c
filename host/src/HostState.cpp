#include "HostState.h"
#include "HostWindowHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace standin::detail {

// Ids come from one counter for all nodes and keep counting across clear(), so a stale MObject
// never finds a later node, and id 0 is left to mean no parent.
std::uint64_t Scene::nextId_ = 1;

// Tells whether an object of type actual can be used as wanted. kDagNode covers transforms and
// cameras, and kDependencyNode covers those plus the three curve types; for example,
// kAnimCurveTimeToUnitless counts as kDependencyNode through the kAnimCurve case.
bool typeIncludes(MFn::Type actual, MFn::Type wanted) {
    if (actual == wanted) {
        return true;
    }
    switch (wanted) {
        case MFn::kBase:
            return actual != MFn::kInvalid;
        case MFn::kNamedObject:
        case MFn::kDependencyNode:
            return actual == MFn::kTransform || actual == MFn::kCamera ||
                   typeIncludes(actual, MFn::kAnimCurve);
        case MFn::kDagNode:
            return actual == MFn::kTransform || actual == MFn::kCamera;
        case MFn::kShape:
            return actual == MFn::kCamera;
        case MFn::kAnimCurve:
            return actual == MFn::kAnimCurveTimeToAngular ||
                   actual == MFn::kAnimCurveTimeToDistance ||
                   actual == MFn::kAnimCurveTimeToUnitless;
        default:
            return false;
    }
}

void Scene::clear() {
    nodes_.clear();
    roots_.clear();
    curveOrder_.clear();
}

void Scene::addDefaultCameras() {
    // Expects no root with these names, as after clear(); a taken name would make addDagNode
    // return null.
    for (const char* name : {"persp", "top", "front", "side"}) {
        Node* transform = addDagNode(NodeKind::Transform, name, 0);
        addDagNode(NodeKind::Camera, std::string(name) + "Shape", transform->id);
    }
}

Node* Scene::find(std::uint64_t id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Names are unique only among siblings, so two transforms may each own a child of the same name.
// Returns null for an empty name, for a parent that is missing or not a transform, or for a taken
// name.
Node* Scene::addDagNode(NodeKind kind, const std::string& name, std::uint64_t parent) {
    if (name.empty()) {
        return nullptr;
    }
    std::vector<std::uint64_t>* siblings = &roots_;
    if (parent != 0) {
        Node* parentNode = find(parent);
        if (parentNode == nullptr || parentNode->kind != NodeKind::Transform) {
            return nullptr;
        }
        siblings = &parentNode->children;
    }
    for (std::uint64_t sibling : *siblings) {
        if (nodes_[sibling].name == name) {
            return nullptr;
        }
    }
    Node node;
    node.id = nextId_++;
    node.kind = kind;
    node.name = name;
    node.parent = parent;
    // Transforms start with zero translate and rotate; any other kind gets the camera type and
    // camera defaults.
    if (kind == NodeKind::Transform) {
        node.type = MFn::kTransform;
        for (const char* attribute :
             {"translateX", "translateY", "translateZ", "rotateX", "rotateY", "rotateZ"}) {
            node.attributes[attribute] = 0.0;
        }
    } else {
        node.type = MFn::kCamera;
        node.attributes["focalLength"] = 35.0;
        node.attributes["centerOfInterest"] = 5.0;
        node.attributes["focusDistance"] = 5.0;
    }
    siblings->push_back(node.id);
    return &(nodes_[node.id] = node);
}

// Curves get no parent and no name check, and are evaluated in the order they were added.
Node* Scene::addCurve(MFn::Type type, const std::string& name) {
    Node node;
    node.id = nextId_++;
    node.kind = NodeKind::AnimCurve;
    node.type = type;
    node.name = name;
    curveOrder_.push_back(node.id);
    return &(nodes_[node.id] = node);
}

void Scene::remove(std::uint64_t id) {
    Node* node = find(id);
    if (node == nullptr) {
        return;
    }
    // A copy, because removing each child erases it from this very list.
    const std::vector<std::uint64_t> children = node->children;
    for (std::uint64_t child : children) {
        remove(child);
    }
    std::vector<std::uint64_t> curves;
    // Curves driving this node are removed with it. Their ids are gathered first because removing
    // a curve erases its drivenBy entry.
    for (const auto& entry : find(id)->drivenBy) {
        curves.push_back(entry.second);
    }
    for (std::uint64_t curve : curves) {
        remove(curve);
    }
    // Looked up again because the removals above changed nodes_.
    node = find(id);
    // A curve is unlinked from the node it drives and from curveOrder_; a DAG node is unlinked
    // from its parent's children or from the roots.
    if (node->kind == NodeKind::AnimCurve) {
        if (Node* driven = find(node->drivesNode)) {
            driven->drivenBy.erase(node->drivesAttribute);
        }
        curveOrder_.erase(std::remove(curveOrder_.begin(), curveOrder_.end(), id),
                          curveOrder_.end());
    } else {
        std::vector<std::uint64_t>& siblings =
            node->parent == 0 ? roots_ : nodes_[node->parent].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    }
    nodes_.erase(id);
}

// Visits DAG nodes only, each before its children. With roots A and B, and A's children C and D,
// breadth-first gives A B C D and depth-first gives A C D B. Pushing in reverse makes the stack
// pop in list order.
std::vector<std::uint64_t> Scene::walk(bool breadthFirst) const {
    std::vector<std::uint64_t> order;
    if (breadthFirst) {
        std::deque<std::uint64_t> queue(roots_.begin(), roots_.end());
        while (!queue.empty()) {
            const std::uint64_t id = queue.front();
            queue.pop_front();
            order.push_back(id);
            const Node& node = nodes_.at(id);
            queue.insert(queue.end(), node.children.begin(), node.children.end());
        }
    } else {
        std::vector<std::uint64_t> stack(roots_.rbegin(), roots_.rend());
        while (!stack.empty()) {
            const std::uint64_t id = stack.back();
            stack.pop_back();
            order.push_back(id);
            const Node& node = nodes_.at(id);
            stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
        }
    }
    return order;
}

// A plain name matches every DAG node of that name in breadth-first order, then every curve of
// that name. A name with '|' is a path. With a leading '|' it must equal the full path; otherwise
// it must end the full path at a name boundary, so "persp|perspShape" matches "|persp|perspShape"
// but "sp|perspShape" does not.
std::vector<std::uint64_t> Scene::match(const std::string& name) {
    std::vector<std::uint64_t> found;
    if (name.empty()) {
        return found;
    }
    const bool path = name.find('|') != std::string::npos;
    const std::string tail = name.front() == '|' ? name : "|" + name;
    for (std::uint64_t id : walk(true)) {
        if (!path) {
            if (nodes_.at(id).name == name) {
                found.push_back(id);
            }
            continue;
        }
        const std::string full = fullPath(id);
        const bool matches = name.front() == '|' ? full == name
                                                 : full.size() >= tail.size() &&
                                                       full.compare(full.size() - tail.size(),
                                                                    tail.size(), tail) == 0;
        if (matches) {
            found.push_back(id);
        }
    }
    if (!path) {
        for (std::uint64_t id : curveOrder_) {
            if (nodes_.at(id).name == name) {
                found.push_back(id);
            }
        }
    }
    return found;
}

// Joins names from the root down, for example "|persp|perspShape". A curve has parent 0 and gets
// "|name"; an unknown id gives an empty string.
std::string Scene::fullPath(std::uint64_t id) {
    std::string path;
    for (Node* node = find(id); node != nullptr; node = find(node->parent)) {
        path = "|" + node->name + path;
    }
    return path;
}

// Tries base1, base2 and so on, returning the first name no curve uses; DAG names are not checked.
// With "curve1" taken, "curve" gives "curve2".
std::string Scene::uniqueCurveName(const std::string& base) {
    for (unsigned n = 1;; ++n) {
        const std::string name = base + std::to_string(n);
        bool taken = false;
        for (std::uint64_t id : curveOrder_) {
            taken = taken || nodes_[id].name == name;
        }
        if (!taken) {
            return name;
        }
    }
}

MObject objectOf(const Node& node) {
    return ObjectAccess::make(node.id, node.type);
}

HostState& state() {
    // Never destroyed: plug-ins may still call the host from their own static destructors.
    static HostState* host = [] {
        HostState* created = new HostState();
        created->mainThread = std::this_thread::get_id();
        created->scene.addDefaultCameras();
        addDefaultVariables(*created);
        return created;
    }();
    return *host;
}

namespace {
// Built while the library loads, so the thread that loads the host is its main thread, whoever
// calls first afterwards.
[[maybe_unused]] const bool kStateBuiltAtLoad = (state(), true);
}  // namespace

bool onMainThread(const char* call) {
    if (std::this_thread::get_id() == state().mainThread) {
        return true;
    }
    // The refused call is named in the error line.
    addOutput(OutputKind::Error,
              std::string(call) + ": the host API may only be called from the main thread.");
    return false;
}

// In real-time mode the clock moves to realBase plus the wall time since realStart, never
// backwards. Otherwise only the host's own steps move it.
double nowLocked() {
    HostState& host = state();
    if (host.realTime) {
        const std::chrono::duration<double> real =
            std::chrono::steady_clock::now() - host.realStart;
        host.clock = std::max(host.clock, host.realBase + real.count());
    }
    return host.clock;
}

namespace {

// Linear between keys, the end values beyond them. (The host's default tangents are smoother;
// the plug-in reads curves only at their keys.)
double curveValueAt(const std::vector<CurveKey>& keys, double seconds) {
    if (seconds <= keys.front().time.as(MTime::kSeconds)) {
        return keys.front().value;
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const double t1 = keys[i].time.as(MTime::kSeconds);
        if (seconds <= t1) {
            const double t0 = keys[i - 1].time.as(MTime::kSeconds);
            // Keys must be non-empty and in time order. Keys (0 s, 0) and (1 s, 10) give 2.5 at
            // 0.25 s, and two keys at the same time give the later one's value.
            const double f = t1 > t0 ? (seconds - t0) / (t1 - t0) : 1.0;
            return keys[i - 1].value + f * (keys[i].value - keys[i - 1].value);
        }
    }
    return keys.back().value;
}

}  // namespace

// Writes each curve's value at the current time into the attribute it drives, in curveOrder_
// order. Curves with no keys, no live target or a missing attribute are skipped, as is a
// non-finite result.
void evaluateCurvesLocked() {
    HostState& host = state();
    const double seconds = host.currentTime.as(MTime::kSeconds);
    for (std::uint64_t id : host.scene.curves()) {
        const Node* curve = host.scene.find(id);
        Node* driven = host.scene.find(curve->drivesNode);
        if (curve->keys.empty() || driven == nullptr ||
            driven->attributes.count(curve->drivesAttribute) == 0) {
            continue;
        }
        const double value = curveValueAt(curve->keys, seconds);
        if (std::isfinite(value)) {
            driven->attributes[curve->drivesAttribute] = value;
        }
    }
}

// The first frame falls due one frame after now; for example, clock 2.0 at 24 fps gives 2 + 1/24.
void restartPlaybackLocked() {
    HostState& host = state();
    host.playStart = host.clock;
    host.framesPlayed = 0;
}

// Frame n+1 of the run is due at playStart + (n+1)/rate; for example, playStart 10 with 23 frames
// played at 24 fps gives 11.0.
double nextFrameDueLocked() {
    HostState& host = state();
    return host.playStart +
           static_cast<double>(host.framesPlayed + 1) / standin::unitsPerSecond(host.uiUnit);
}

// Appends the line and passes the stored copy to notifyOutput before the echo check. When echo is
// on, info goes to stdout, and warnings and errors go to stderr with a prefix.
void addOutput(OutputKind kind, const std::string& text) {
    HostState& host = state();
    Lock lock(host.mutex);
    host.output.push_back({kind, text});
    notifyOutput(host.output.back());
    if (!host.echo) {
        return;
    }
    switch (kind) {
        case OutputKind::Info:
            std::fprintf(stdout, "%s\n", text.c_str());
            std::fflush(stdout);
            break;
        case OutputKind::Warning:
            std::fprintf(stderr, "// Warning: %s\n", text.c_str());
            break;
        case OutputKind::Error:
            std::fprintf(stderr, "// Error: %s\n", text.c_str());
            break;
    }
}

// Ids are 1-based positions in attributeNames, leaving 0 for no name. The first new name gets 1,
// asking for it again gives 1, and the next new name gets 2.
std::uint32_t internAttributeLocked(const std::string& name) {
    std::vector<std::string>& names = state().attributeNames;
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        names.push_back(name);
        return static_cast<std::uint32_t>(names.size());
    }
    return static_cast<std::uint32_t>(it - names.begin()) + 1;
}

std::string attributeNameLocked(std::uint32_t aux) {
    const std::vector<std::string>& names = state().attributeNames;
    // 0 or an id past the list gives an empty string.
    return aux == 0 || aux > names.size() ? std::string() : names[aux - 1];
}

MStatus injectedLocked(Failure failure) {
    const auto& failures = state().failures;
    auto it = failures.find(failure);
    // Success unless injectFailure set a code for this failure.
    return it == failures.end() ? MStatus(MStatus::kSuccess) : MStatus(it->second);
}

void fireEvent(const std::string& event) {
    HostState& host = state();
    // As the host evaluates the scene at a new time, device attributes take their new values
    // before anyone is told of the change.
    if (event == "timeChanged") {
        evaluateDevices();
    }
    // The event's callbacks are snapshotted under the lock and then called with it released.
    // Callbacks registered during the round wait for the next event.
    std::vector<CallbackEntry> due;
    {
        Lock lock(host.mutex);
        for (const CallbackEntry& entry : host.callbacks) {
            if (!entry.timer && entry.event == event) {
                due.push_back(entry);
            }
        }
    }
    for (const CallbackEntry& entry : due) {
        bool stillRegistered = false;
        {
            Lock lock(host.mutex);
            for (const CallbackEntry& current : host.callbacks) {
                stillRegistered = stillRegistered || current.id == entry.id;
            }
        }
        // A callback may remove another one that was due in the same round.
        if (stillRegistered) {
            entry.eventFunction(entry.clientData);
        }
    }
}

}  // namespace standin::detail
