// The script runner: the small part of the host's script language that plug-ins send. Statements
// are separated by ';'; a statement is a declaration ("string $v" with an optional "= value"),
// an assignment ("$v = value") or a command with flags and arguments. A value is a word, a quoted
// string, a variable or a command in backquotes. Inside quotes variables are not expanded, as in
// the host's language. Anything else is a syntax error: an error line and a failing status.

#include <maya/MAnimControl.h>

#include "DuplicateNode.h"
#include "HostState.h"
#include "HostWindowHooks.h"

#include <cctype>
#include <functional>
#include <map>

namespace standin::detail {
namespace {

// Token kinds: bare words; quoted strings with escapes already resolved; backquoted text kept raw
// for later tokenizing; $-names with their '$'; and a lone '='.
enum class TokenKind { Word, String, Backquote, Variable, Equals };

struct Token {
    TokenKind kind;
    std::string text;
};

using Statement = std::vector<Token>;

// Only writes the error line; each caller still returns its own failing value.
void error(const std::string& text) {
    addOutput(OutputKind::Error, text);
}

// Braces and parentheses are not word characters, so they fall through to the unexpected-character
// error; '-', '.', '/' and '|' are word characters.
bool isWordChar(char c) {
    return !std::isspace(static_cast<unsigned char>(c)) && c != ';' && c != '"' && c != '`' &&
           c != '$' && c != '=' && c != '{' && c != '}' && c != '(' && c != ')';
}

// Splits the whole text into statements before anything runs, so a syntax error anywhere stops the
// script before any statement executes. On failure, statements may already hold earlier statements
// and an error line has been written.
bool tokenize(const std::string& text, std::vector<Statement>* statements) {
    Statement current;
    std::size_t i = 0;
    // Pushes the statement only if it has tokens, so empty statements such as ";;" vanish.
    const auto finish = [&] {
        if (!current.empty()) {
            statements->push_back(current);
            current.clear();
        }
    };
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == ';') {
            finish();
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            i = i == std::string::npos ? text.size() : i;
        } else if (c == '"') {
            std::string value;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    value += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
                } else {
                    value += text[i];
                }
                ++i;
            }
            // Running off the end without a closing quote, including after a final backslash, is a
            // syntax error.
            if (i >= text.size()) {
                error("Syntax error: unterminated string.");
                return false;
            }
            ++i;
            current.push_back({TokenKind::String, value});
        } else if (c == '`') {
            // Back quotes do not nest and no escapes apply: the text up to the next back quote is
            // kept raw and tokenized again only when evaluated.
            const std::size_t end = text.find('`', i + 1);
            if (end == std::string::npos) {
                error("Syntax error: unterminated back quote.");
                return false;
            }
            current.push_back({TokenKind::Backquote, text.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == '$') {
            std::size_t end = i + 1;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
                ++end;
            }
            // A name needs at least one letter, digit or underscore after the '$' and must not
            // start with a digit, so a bare '$' and $1x both fail; the token keeps the '$'.
            if (end == i + 1 || std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                error("Syntax error: bad variable name.");
                return false;
            }
            current.push_back({TokenKind::Variable, text.substr(i, end - i)});
            i = end;
        } else if (c == '=') {
            current.push_back({TokenKind::Equals, "="});
            ++i;
        } else if (isWordChar(c)) {
            std::size_t end = i;
            while (end < text.size() && isWordChar(text[end])) {
                ++end;
            }
            current.push_back({TokenKind::Word, text.substr(i, end - i)});
            i = end;
        } else {
            error(std::string("Syntax error: unexpected '") + c + "'.");
            return false;
        }
    }
    // The last statement needs no closing ';'.
    finish();
    return true;
}

// ---- Commands ----------------------------------------------------------------------------------

struct Argument {
    std::string text;
    bool flag = false;  // an unquoted word starting with '-'
};

// One accepted flag. Either spelling is stored under longName, and takesValue says whether the
// next argument is consumed as its value.
struct FlagSpec {
    const char* longName;
    const char* shortName;
    bool takesValue;
};

// A parsed command line: flags are keyed by long name whatever spelling was used, and every
// non-flag argument goes to positional in order.
struct Invocation {
    std::string command;
    std::map<std::string, std::string> flags;  // long name -> value ("" for switches)
    std::vector<std::string> positional;

    // has is true for switches, whose value is empty. get returns an empty string for an absent
    // flag, so callers test has when absence matters.
    bool has(const char* flag) const { return flags.count(flag) > 0; }
    std::string get(const char* flag) const {
        auto it = flags.find(flag);
        return it == flags.end() ? std::string() : it->second;
    }
};

// Matches each flag against the specs by long or short name. A value-taking flag consumes the next
// argument whatever it is, even one marked as a flag. A repeated flag keeps its last value. An
// unknown flag or a missing value writes an error and stops, leaving out partly filled.
bool parseFlags(const std::string& command, const std::vector<Argument>& args,
                const std::vector<FlagSpec>& specs, Invocation* out) {
    out->command = command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].flag) {
            out->positional.push_back(args[i].text);
            continue;
        }
        // Drops the leading '-', so both -cn and -configuration are looked up without it.
        const std::string name = args[i].text.substr(1);
        const FlagSpec* rule = nullptr;
        for (const FlagSpec& candidate : specs) {
            if (name == candidate.longName || name == candidate.shortName) {
                rule = &candidate;
            }
        }
        if (rule == nullptr) {
            error(command + ": Invalid flag '" + args[i].text + "'.");
            return false;
        }
        std::string value;
        if (rule->takesValue) {
            if (i + 1 >= args.size()) {
                error(command + ": Flag '" + args[i].text + "' needs a value.");
                return false;
            }
            // The index moves past the value so it is not read again: "-label -x" gives label the
            // value "-x".
            value = args[++i].text;
        }
        out->flags[rule->longName] = value;
    }
    return true;
}

// Only for flags already known to be present. Accepts true/on/1/yes and false/off/0/no,
// case-sensitive; anything else, even an empty value, is an error and leaves *value unchanged.
bool parseBool(const Invocation& call, const char* flag, bool* value) {
    const std::string text = call.get(flag);
    if (text == "true" || text == "on" || text == "1" || text == "yes") {
        *value = true;
        return true;
    }
    if (text == "false" || text == "off" || text == "0" || text == "no") {
        *value = false;
        return true;
    }
    error(call.command + ": Flag '-" + flag + "' needs true or false, not '" + text + "'.");
    return false;
}

// The flag must be present with a non-empty value, so -content "" counts as missing.
bool requireFlag(const Invocation& call, const char* flag) {
    if (call.has(flag) && !call.get(flag).empty()) {
        return true;
    }
    error(call.command + ": Flag '-" + std::string(flag) + "' is required.");
    return false;
}

// Linear search of the names made by paneLayout; the caller holds the host mutex.
bool layoutExistsLocked(const std::string& name) {
    for (const std::string& layout : state().layouts) {
        if (layout == name) {
            return true;
        }
    }
    return false;
}

// Reads the installed client under the lock and falls back to the shared recording client. The
// lock is released on return, so the client's own calls run unlocked.
DeviceClient* deviceClient() {
    Lock lock(state().mutex);
    return state().deviceClient != nullptr ? state().deviceClient : &recordingDeviceClient();
}

// A device client runs outside code's bytes through the host: whatever goes wrong in it ends the
// command, never the host.
MStatus callDevice(const std::string& command, const std::function<MStatus(DeviceClient&)>& call) {
    // A status the client returns passes through unchanged; any exception, standard or not,
    // becomes an error line and kFailure.
    try {
        return call(*deviceClient());
    } catch (const std::exception& e) {
        error(command + ": " + e.what());
    } catch (...) {
        error(command + ": The device client failed.");
    }
    return MStatus::kFailure;
}

using Handler = std::function<MStatus(const std::vector<Argument>&, std::string*)>;

// Flags are checked but their values are not used. Each call makes a new name recorded as a
// layout, so dockControl and control can find it.
MStatus paneLayout(const std::vector<Argument>& args, std::string* result) {
    Invocation call;
    if (!parseFlags("paneLayout", args, {{"configuration", "cn", true}, {"parent", "p", true}},
                    &call)) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    *result = "paneLayout" + std::to_string(++host.layoutCount);
    host.layouts.push_back(*result);
    forgetLayout(*result);
    return MStatus::kSuccess;
}

// Needs -content naming a layout made earlier by paneLayout; the result is a new dock name such as
// dockControl1.
MStatus dockControl(const std::vector<Argument>& args, std::string* result) {
    Invocation call;
    if (!parseFlags("dockControl", args,
                    {{"allowedArea", "aa", true},
                     {"area", "a", true},
                     {"width", "w", true},
                     {"floating", "fl", true},
                     {"content", "con", true},
                     {"label", "l", true}},
                    &call) ||
        !requireFlag(call, "content")) {
        return MStatus::kFailure;
    }
    bool floating = false;
    // -floating is parsed only when given; an invalid value fails before the lock is taken.
    if (call.has("floating") && !parseBool(call, "floating", &floating)) {
        return MStatus::kFailure;
    }
    HostState& host = state();
    Lock lock(host.mutex);
    if (!layoutExistsLocked(call.get("content"))) {
        error("dockControl: Object '" + call.get("content") + "' not found.");
        return MStatus::kFailure;
    }
    *result = "dockControl" + std::to_string(++host.dockCount);
    DockRequest settings;
    settings.layout = call.get("content");
    settings.dock = *result;
    // Area and allowed area keep DockRequest's defaults unless given; label is empty when absent.
    settings.area = call.has("area") ? call.get("area") : settings.area;
    settings.allowedArea = call.has("allowedArea") ? call.get("allowedArea") : settings.allowedArea;
    settings.label = call.get("label");
    const std::string width = call.get("width");
    // Only plain digit strings of at most five characters set the width, so stoi cannot throw or
    // overflow: "300" sets 300, while "-5", "3.5" or "123456" leave the default.
    if (!width.empty() && width.size() < 6 &&
        width.find_first_not_of("0123456789") == std::string::npos) {
        settings.width = std::stoi(width);
    }
    settings.floating = floating;
    // Called with the host lock still held.
    noteDockControl(settings);
    return MStatus::kSuccess;
}

MStatus control(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("control", args, {{"edit", "e", false}, {"parent", "p", true}}, &call)) {
        return MStatus::kFailure;
    }
    // The only use is moving a widget into a layout: it is recorded, and docked in the window.
    if (!call.has("edit") || !requireFlag(call, "parent") || call.positional.size() != 1) {
        error("control: Only 'control -e -parent LAYOUT NAME' is supported.");
        return MStatus::kFailure;
    }
    HostState& host = state();
    {
        Lock lock(host.mutex);
        if (!layoutExistsLocked(call.get("parent"))) {
            error("control: Object '" + call.get("parent") + "' not found.");
            return MStatus::kFailure;
        }
    }
    // With a window up the widget really moves; the window code runs without the host's lock.
    if (!dockInWindow(call.positional[0], call.get("parent"))) {
        error("control: Object '" + call.positional[0] + "' not found.");
        return MStatus::kFailure;
    }
    Lock lock(host.mutex);
    host.docked.push_back({call.positional[0], call.get("parent")});
    return MStatus::kSuccess;
}

// Playback runs forward only. -forward false is refused, -state false stops playback, and no flags
// at all start forward playback.
MStatus play(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("play", args, {{"forward", "f", true}, {"state", "st", true}}, &call)) {
        return MStatus::kFailure;
    }
    bool forward = true;
    if (call.has("forward") && !parseBool(call, "forward", &forward)) {
        return MStatus::kFailure;
    }
    if (!forward) {
        error("play: Playing backwards is not supported.");
        return MStatus::kFailure;
    }
    bool on = true;
    if (call.has("state") && !parseBool(call, "state", &on)) {
        return MStatus::kFailure;
    }
    return on ? MAnimControl::playForward() : MAnimControl::stop();
}

// The one node a name names, as the host resolves names (short name, partial or full path).
// nullptr when none or several do; *matches says how many.
Node* resolveLocked(const std::string& name, std::size_t* matches) {
    // scene.match gives every node id the name fits. A node comes back only when exactly one fits,
    // so nullptr with *matches 0 means none and with 2 or more means ambiguous.
    const std::vector<std::uint64_t> found = state().scene.match(name);
    *matches = found.size();
    return found.size() == 1 ? state().scene.find(found[0]) : nullptr;
}

void ambiguous(const std::string& name) {
    error("More than one object matches name: " + name);
}

// The one node a script's argument names, or nullptr after the host's error line (none, or
// several).
Node* resolveOrReportLocked(const std::string& name) {
    std::size_t matches = 0;
    Node* node = resolveLocked(name, &matches);
    // Tested first because resolveLocked also returns nullptr for several matches, and that case
    // needs its own message.
    if (matches > 1) {
        ambiguous(name);
        return nullptr;
    }
    if (node == nullptr) {
        error("No object matches name: " + name);
    }
    return node;
}

// Accepts a node that is a camera or has a camera among its direct children, so a camera's
// transform works. The name is stored as given, not as a full path.
MStatus lookThru(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("lookThru", args, {}, &call)) {
        return MStatus::kFailure;
    }
    // An optional second argument names the panel; there is one view here.
    if (call.positional.empty() || call.positional.size() > 2) {
        error("lookThru: Give a camera name.");
        return MStatus::kFailure;
    }
    const std::string& name = call.positional[0];
    HostState& host = state();
    Lock lock(host.mutex);
    Node* node = resolveOrReportLocked(name);
    if (node == nullptr) {
        return MStatus::kFailure;
    }
    bool camera = node->kind == NodeKind::Camera;
    for (std::uint64_t child : node->children) {
        camera = camera || host.scene.find(child)->kind == NodeKind::Camera;
    }
    if (!camera) {
        error("lookThru: Object '" + name + "' is not a camera.");
        return MStatus::kFailure;
    }
    host.lookThrough = name;
    return MStatus::kSuccess;
}

// With -undefine, only -device is needed and -server is ignored; otherwise both are required.
MStatus defineDataServer(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("defineDataServer", args,
                    {{"server", "s", true}, {"device", "d", true}, {"undefine", "u", false}},
                    &call) ||
        !requireFlag(call, "device")) {
        return MStatus::kFailure;
    }
    if (call.has("undefine")) {
        return callDevice(call.command,
                          [&](DeviceClient& c) { return c.undefineServer(call.get("device")); });
    }
    if (!requireFlag(call, "server")) {
        return MStatus::kFailure;
    }
    return callDevice(call.command, [&](DeviceClient& c) {
        return c.defineServer(call.get("server"), call.get("device"));
    });
}

// Takes exactly one positional NODE.ATTRIBUTE, split at the last dot, so "a.b.c" gives node "a.b"
// and attribute "c".
MStatus attachDeviceAttr(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("attachDeviceAttr", args, {{"device", "d", true}, {"axis", "ax", true}},
                    &call) ||
        !requireFlag(call, "device") || !requireFlag(call, "axis")) {
        return MStatus::kFailure;
    }
    const std::string target = call.positional.size() == 1 ? call.positional[0] : "";
    const std::size_t dot = target.rfind('.');
    // Rejects no dot, a leading dot or a trailing dot, so ".tx" and "cube." fail. Zero or several
    // positional arguments give an empty target and fail here too.
    if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
        error("attachDeviceAttr: Give one attribute as NODE.ATTRIBUTE.");
        return MStatus::kFailure;
    }
    const std::string nodeName = target.substr(0, dot);
    const std::string attribute = target.substr(dot + 1);
    MObject node;
    {
        Lock lock(state().mutex);
        std::size_t matches = 0;
        const Node* found = resolveLocked(nodeName, &matches);
        if (matches > 1) {
            ambiguous(nodeName);
            return MStatus::kFailure;
        }
        // Animation curve nodes are refused as targets, and the attribute must already exist on
        // the node.
        if (found == nullptr || found->kind == NodeKind::AnimCurve ||
            found->attributes.count(attribute) == 0) {
            error("attachDeviceAttr: No object matches name: " + target);
            return MStatus::kFailure;
        }
        // The node handle is taken under the lock; the device call below runs after the lock is
        // released.
        node = objectOf(*found);
    }
    return callDevice(call.command, [&](DeviceClient& c) {
        return c.attachChannel(call.get("device"), call.get("axis"), node, attribute);
    });
}

MStatus detachDeviceAttr(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("detachDeviceAttr", args, {{"device", "d", true}}, &call) ||
        !requireFlag(call, "device")) {
        return MStatus::kFailure;
    }
    return callDevice(call.command,
                      [&](DeviceClient& c) { return c.detachDevice(call.get("device")); });
}

// -state defaults to on, so "recordDevice -d NAME" starts recording and "-st off" stops it.
MStatus recordDevice(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("recordDevice", args, {{"device", "d", true}, {"state", "st", true}}, &call) ||
        !requireFlag(call, "device")) {
        return MStatus::kFailure;
    }
    bool on = true;
    if (call.has("state") && !parseBool(call, "state", &on)) {
        return MStatus::kFailure;
    }
    return callDevice(call.command,
                      [&](DeviceClient& c) { return c.record(call.get("device"), on); });
}

MStatus applyTake(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    if (!parseFlags("applyTake", args, {{"device", "d", true}}, &call) ||
        !requireFlag(call, "device")) {
        return MStatus::kFailure;
    }
    return callDevice(call.command,
                      [&](DeviceClient& c) { return c.applyTake(call.get("device")); });
}

// "duplicate [-n NAME] [-rr] NODE": the copy's transform name is the result.
MStatus duplicate(const std::vector<Argument>& args, std::string* result) {
    Invocation call;
    if (!parseFlags("duplicate", args, {{"name", "n", true}, {"returnRootsOnly", "rr", false}},
                    &call)) {
        return MStatus::kFailure;
    }
    if (call.positional.size() != 1) {
        error("duplicate: Give one object to duplicate.");
        return MStatus::kFailure;
    }
    const std::string& name = call.positional[0];
    Lock lock(state().mutex);
    const Node* node = resolveOrReportLocked(name);
    if (node == nullptr) {
        return MStatus::kFailure;
    }
    std::string why;
    // Without -name an empty name is passed; on failure why holds the reason for the error line.
    const Node* copy = duplicateLocked(node->id, call.get("name"), &why);
    if (copy == nullptr) {
        error("duplicate: " + why);
        return MStatus::kFailure;
    }
    *result = copy->name;
    return MStatus::kSuccess;
}

MStatus flushUndo(const std::vector<Argument>& args, std::string*) {
    Invocation call;
    // Flags are still parsed, so any flag given is rejected as invalid.
    if (!parseFlags("flushUndo", args, {}, &call)) {
        return MStatus::kFailure;
    }
    // No undo queue is kept, so there is nothing to flush.
    return MStatus::kSuccess;
}

// Built once on first use. A command name not listed here is handed to runCommandWithArgs.
const std::map<std::string, Handler>& builtins() {
    static const std::map<std::string, Handler> table = {
        {"paneLayout", paneLayout},
        {"dockControl", dockControl},
        {"control", control},
        {"play", play},
        {"lookThru", lookThru},
        {"defineDataServer", defineDataServer},
        {"attachDeviceAttr", attachDeviceAttr},
        {"detachDeviceAttr", detachDeviceAttr},
        {"recordDevice", recordDevice},
        {"applyTake", applyTake},
        {"flushUndo", flushUndo},
        {"duplicate", duplicate},
    };
    return table;
}

// ---- Evaluation --------------------------------------------------------------------------------

MStatus runCommandStatement(const Statement& statement, std::string* result);

// Words and strings are used as they are, and variables are read under the lock. A back-quoted
// command runs and yields its result string. Variables are looked up only as tokens, so "$v"
// inside quotes stays literal text.
bool evaluate(const Token& token, std::string* value) {
    switch (token.kind) {
        case TokenKind::Word:
        case TokenKind::String:
            *value = token.text;
            return true;
        case TokenKind::Variable: {
            Lock lock(state().mutex);
            auto it = state().variables.find(token.text);
            if (it == state().variables.end()) {
                error("\"" + token.text + "\" is an undeclared variable.");
                return false;
            }
            *value = it->second;
            return true;
        }
        case TokenKind::Backquote: {
            std::vector<Statement> inner;
            // The back-quoted text must be exactly one statement starting with a word: `$v = x`,
            // `a; b` and empty back quotes all fail.
            if (!tokenize(token.text, &inner)) {
                return false;
            }
            if (inner.size() != 1 || inner[0][0].kind != TokenKind::Word) {
                error("Syntax error: back quotes must hold one command.");
                return false;
            }
            // The command's result string becomes the value; its status decides success.
            return static_cast<bool>(runCommandStatement(inner[0], value));
        }
        // An '=' used as a value leaves the switch and reaches the error below.
        case TokenKind::Equals:
            break;
    }
    error("Syntax error: unexpected '='.");
    return false;
}

// Every argument is evaluated before dispatch. Back-quoted commands in the arguments therefore run
// first, and any failed evaluation stops the command before it runs.
MStatus runCommandStatement(const Statement& statement, std::string* result) {
    const std::string& name = statement[0].text;
    std::vector<Argument> args;
    for (std::size_t i = 1; i < statement.size(); ++i) {
        Argument arg;
        if (!evaluate(statement[i], &arg.text)) {
            return MStatus::kFailure;
        }
        // Only unquoted words can be flags, and a dash before a digit marks a number. So -d is a
        // flag, while "-d" in quotes, -5, a lone - and a variable holding -d are values.
        arg.flag = statement[i].kind == TokenKind::Word && arg.text.size() > 1 &&
                   arg.text[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg.text[1]));
        args.push_back(arg);
    }
    // Cleared before dispatch so a command that sets nothing yields an empty result.
    result->clear();
    auto builtin = builtins().find(name);
    if (builtin != builtins().end()) {
        return builtin->second(args, result);
    }
    // Commands outside the table get the evaluated arguments as plain strings; the flag marking is
    // dropped.
    MArgList list;
    for (const Argument& arg : args) {
        list.addArg(arg.text.c_str());
    }
    return runCommandWithArgs(name, list);
}

// valueAt is where the single value token should sit; with nothing there the variable becomes
// empty, so "string $v" sets $v to "". Any extra token is an error; a failed evaluation has
// already written its own error. Assignment creates a missing variable, so "$v = x" works without
// a declaration.
MStatus assign(const std::string& variable, const Statement& statement, std::size_t valueAt) {
    std::string value;
    if (valueAt < statement.size()) {
        if (valueAt + 1 != statement.size() || !evaluate(statement[valueAt], &value)) {
            if (valueAt + 1 != statement.size()) {
                error("Syntax error: one value expected after '='.");
            }
            return MStatus::kFailure;
        }
    }
    Lock lock(state().mutex);
    state().variables[variable] = value;
    return MStatus::kSuccess;
}

// The first token decides the form: the word "string" always starts a declaration, a variable an
// assignment, and any other word a command.
MStatus runStatement(const Statement& statement) {
    const Token& first = statement[0];
    if (first.kind == TokenKind::Word && first.text == "string") {
        // Allows "string $v" or "string $v = value". Three tokens always fail here, as a dangling
        // '=' or a missing one, and longer tails are checked in assign.
        if (statement.size() < 2 || statement[1].kind != TokenKind::Variable ||
            (statement.size() > 2 && statement[2].kind != TokenKind::Equals) ||
            statement.size() == 3) {
            error("Syntax error in string declaration.");
            return MStatus::kFailure;
        }
        return assign(statement[1].text, statement, 3);
    }
    if (first.kind == TokenKind::Variable) {
        if (statement.size() != 3 || statement[1].kind != TokenKind::Equals) {
            error("Syntax error: expected '$variable = value'.");
            return MStatus::kFailure;
        }
        return assign(first.text, statement, 2);
    }
    // A statement may not start with a quoted string, back quotes or '=', so a bare `cmd`
    // statement is an error.
    if (first.kind != TokenKind::Word) {
        error("Syntax error: a statement starts with a command.");
        return MStatus::kFailure;
    }
    std::string result;
    return runCommandStatement(statement, &result);
}

// Default client used when none is installed: each device call succeeds and its arguments are
// ignored.
class RecordingDeviceClient : public DeviceClient {
  public:
    MStatus defineServer(const std::string&, const std::string&) override {
        return MStatus::kSuccess;
    }
    MStatus undefineServer(const std::string&) override { return MStatus::kSuccess; }
    MStatus attachChannel(const std::string&, const std::string&, const MObject&,
                          const std::string&) override {
        return MStatus::kSuccess;
    }
    MStatus detachDevice(const std::string&) override { return MStatus::kSuccess; }
    MStatus record(const std::string&, bool) override { return MStatus::kSuccess; }
    MStatus applyTake(const std::string&) override { return MStatus::kSuccess; }
};

}  // namespace

// Seeds $gMainWindow with a fixed window name so scripts can read it; the key includes the '$', as
// variable tokens do.
void addDefaultVariables(HostState& host) {
    host.variables["$gMainWindow"] = "HostMainWindow";
}

// A single function-local instance, created on first use and shared by every caller.
DeviceClient& recordingDeviceClient() {
    static RecordingDeviceClient client;
    return client;
}

// Tokenizes the whole text first, so a syntax error anywhere means no statement runs. Otherwise
// statements run in order, and the failing status is returned as it is.
MStatus runScriptText(const std::string& text) {
    std::vector<Statement> statements;
    if (!tokenize(text, &statements)) {
        return MStatus::kFailure;
    }
    // Like the host, a script stops at its first failing statement.
    for (const Statement& statement : statements) {
        const MStatus status = runStatement(statement);
        if (!status) {
            return status;
        }
    }
    return MStatus::kSuccess;
}

}  // namespace standin::detail
