/*
 * Lists this user's running processes as applications when their program lies in a ".app" bundle
 * under the root, or at least under the root, with identifier and name read from the bundle's
 * Info.plist. For a process not directly inside a bundle, what its executable stands for is worked
 * out once and cached by pid, and reused only while its executable, arguments and working
 * directory stay the same. Acting on a pid (hide, terminate) first lists the applications again
 * and refuses pids not among them. Launching runs the executable under Contents/MacOS, while
 * hiding, opening files and the frontmost application have no desktop to act on.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_workspace.h"
#include "platform/property_list.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;

// A bare ".app" is no bundle: isBundleName wants at least one character before it.
constexpr std::string_view kBundleExtension = ".app";

struct BundleInfo {
    std::string identifier;
    std::string executable;
    std::string name;
};

// A missing key or a non-string value both read as an empty string, which readBundle treats as
// absent.
std::string stringValue(const nlohmann::json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An unreadable or non-dictionary Info.plist leaves all three fields empty; executable and name
// then fall back to the folder's stem, so "/r/Notes.app" gives "Notes", while the identifier may
// stay empty.
BundleInfo readBundle(const fs::path& bundle) {
    BundleInfo info;
    auto plist = readPropertyListFile(bundle / "Contents" / "Info.plist");
    if (plist && plist->is_object()) {
        info.identifier = stringValue(*plist, "CFBundleIdentifier");
        info.executable = stringValue(*plist, "CFBundleExecutable");
        info.name = stringValue(*plist, "CFBundleName");
    }
    auto stem = bundle.stem().string();
    if (info.executable.empty()) info.executable = stem;
    if (info.name.empty()) info.name = stem;
    return info;
}

Status noApplication(int pid) { return failed("process " + std::to_string(pid) + " is no application here"); }

bool isBundleName(const fs::path& path) {
    auto name = path.filename().string();
    return name.size() > kBundleExtension.size() && name.ends_with(kBundleExtension);
}

// True when `path` lies strictly inside `folder`, compared component by component.
bool isInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the trailing separator of a folder given with one
        if (p == path.end() || *p != *f) return false;
    }
    // A path equal to the folder runs out of components here and is not inside; "/rx" is not
    // inside "/r", as components are compared whole.
    return p != path.end();
}

// The innermost bundle that holds `path`, as a helper application inside another bundle is its own.
std::optional<fs::path> enclosingBundle(const fs::path& path, const fs::path& root) {
    // Walks up from the parent and stops on leaving the root, so the root itself is never taken;
    // for "/r/A.app/Contents/B.app/Contents/MacOS/b" the first bundle met is B.app.
    for (auto folder = path.parent_path(); isInside(folder, root); folder = folder.parent_path()) {
        if (isBundleName(folder)) return folder;
    }
    return std::nullopt;
}

// How an interpreter finds its script among its arguments: the first that is not an option.
struct Interpreter {
    std::string_view name;  // also with a version after it: "python3.11", "perl5.36"
    // Single-letter options after which no script file follows: the code is an argument, a module
    // is named, or the standard input is read.
    std::string_view noScript;
    // Single-letter options whose value is the next argument when none is joined to them.
    std::string_view withValue;
    std::vector<std::string_view> longNoScript = {};
    std::vector<std::string_view> longWithValue = {};
    bool plusOptions = false;  // a shell's options also begin with "+", which turns them off
};

// Built once on first use. Each entry lists name, no-script letters, value letters, long no-script
// options, long value options and whether "+" starts options; for the shells "-c" or "-s" means no
// script file and "-o" or "-O" takes a value.
const std::vector<Interpreter>& interpreters() {
    static const std::vector<Interpreter> table = [] {
        std::vector<Interpreter> all;
        for (std::string_view shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "yash", "posh", "csh", "tcsh"})
            all.push_back({shell, "cs", "oO", {}, {}, true});
        all.push_back({"fish", "c", "C", {"--command"}, {"--init-command"}});
        for (std::string_view python : {"python", "pypy"}) all.push_back({python, "cm", "WX"});
        all.push_back({"perl", "eE", "I"});
        all.push_back({"ruby", "e", "ICEr"});
        for (std::string_view node : {"node", "nodejs"})
            all.push_back({node,
                           "ep",
                           "rC",
                           {"--eval", "--print"},
                           {"--require", "--import", "--loader", "--experimental-loader", "--conditions"}});
        for (std::string_view lua : {"lua", "luajit"}) all.push_back({lua, "e", "l"});
        all.push_back({"php", "rBRE", "cdz"});
        // Without option letters, any first argument not starting with "-" is the script.
        for (std::string_view tcl : {"tclsh", "wish"}) all.push_back({tcl, "", ""});
        return all;
    }();
    return table;
}

// The interpreter a program's file name names, a version after the name included.
const Interpreter* interpreterNamed(std::string_view fileName) {
    for (const auto& interpreter : interpreters()) {
        if (!fileName.starts_with(interpreter.name)) continue;
        // What follows the name must be digits and dots, neither first nor last a dot:
        // "python3.11" matches, "python3." and "python-config" do not. "nodejs" fails the "node"
        // entry, as "js" is no version, and matches its own entry further on.
        const auto version = fileName.substr(interpreter.name.size());
        if (version.find_first_not_of("0123456789.") == std::string_view::npos &&
            (version.empty() || (version.front() != '.' && version.back() != '.'))) {
            return &interpreter;
        }
    }
    return nullptr;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The argument that names the script, when the interpreter is given one.
std::optional<std::string> scriptArgument(const Interpreter& interpreter, const std::vector<std::string>& arguments) {
    // Starts at 1 to skip the program's own name. For "python -W ignore app.py" the "W" is the
    // last letter of its argument, so "ignore" is skipped and "app.py" returned; "-Wignore"
    // carries its value and skips nothing.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
        if (argument == "-") return std::nullopt;  // the standard input
        if (argument.starts_with("--")) {
            const auto name = argument.substr(0, argument.find('='));
            if (contains(interpreter.longNoScript, name)) return std::nullopt;
            // A long option with a value joined by "=" consumes no next argument; unknown long
            // options are passed over without a value.
            if (contains(interpreter.longWithValue, name) && name.size() == argument.size()) ++i;
            continue;
        }
        if (!argument.starts_with('-') && !(argument.starts_with('+') && interpreter.plusOptions)) {
            return std::string(argument);
        }
        for (std::size_t letter = 1; letter < argument.size(); ++letter) {
            if (interpreter.noScript.find(argument[letter]) != std::string_view::npos) return std::nullopt;
            if (interpreter.withValue.find(argument[letter]) != std::string_view::npos) {
                if (letter + 1 == argument.size()) ++i;
                break;  // the rest of the argument is the value
            }
        }
    }
    return std::nullopt;
}

// The script a known interpreter runs: its first argument that is not an option, when that names
// a file. Any other program is never taken for its arguments' files.
std::optional<fs::path> interpretedScript(const ProcessInfo& process) {
    // Only the executable's file name picks the interpreter; its folder plays no part.
    const auto* interpreter = interpreterNamed(fs::path(process.executablePath).filename().string());
    if (!interpreter) return std::nullopt;
    auto written = scriptArgument(*interpreter, process.arguments);
    auto path = written ? absolutePathOf(process, *written) : std::nullopt;
    std::error_code ec;
    // An error while checking the file counts as no regular file, so no script is reported.
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return withFoldersResolved(*path);
}

// Only ASCII letters change; other bytes stay, so identifiers compare case-insensitively for ASCII
// alone.
std::string lowerAscii(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(const Paths& paths, Processes& processes, std::ostream& console)
    : paths_(paths), processes_(processes), console_(console) {}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    std::error_code ec;
    // A root that cannot be resolved yields no applications at all.
    auto root = fs::weakly_canonical(paths_.root(), ec);
    if (ec) return {};
    auto processes = processes_.list();
    const int selfPid = processes_.currentPid();
    auto self =
        std::find_if(processes.begin(), processes.end(), [&](const ProcessInfo& p) { return p.pid == selfPid; });
    // Without the current process in the list its user is unknown, and nothing is listed.
    if (self == processes.end()) return {};
    unsigned uid = self->uid;

    std::vector<RunningApplication> applications;
    // Each bundle's Info.plist is read at most once per call, however many processes share it.
    std::map<fs::path, BundleInfo> bundles;
    // Held through the loop and the swap below, as standsFor_ is read and replaced there.
    MutexLock lock(standsForMutex_);
    // Only processes that reach standsFor get an entry, so moving this into standsFor_ below drops
    // the cached entries of processes that are gone.
    std::map<int, StandsFor> found;
    for (const auto& process : processes) {
        if (process.uid != uid || process.executablePath.empty()) continue;
        fs::path executable = process.executablePath;

        // A bundle's program is its executable, or what its executable stands for: a link to a
        // program elsewhere, or a script that an interpreter from elsewhere runs.
        fs::path program = executable;
        // An executable inside a bundle under the root wins; otherwise the started-as path, then
        // the script, is tried, and the first inside a bundle gives both bundle and program.
        auto bundle = isInside(executable, root) ? enclosingBundle(executable, root) : std::nullopt;
        if (!bundle) {
            const auto& stands = standsFor(process, found);
            for (const auto* path : {&stands.startedAs, &stands.script}) {
                if (bundle) break;
                if (!*path || !isInside(**path, root)) continue;
                bundle = enclosingBundle(**path, root);
                if (bundle) program = **path;
            }
        }
        // An executable under the root but in no bundle is still listed, without bundle fields;
        // anything else is skipped.
        if (!bundle && !isInside(executable, root)) continue;

        RunningApplication application;
        application.pid = process.pid;
        // May differ from the process's executable: "/usr/bin/python3" running
        // "/r/A.app/Contents/MacOS/a.py" is reported as that script, in A.app.
        application.executablePath = program.string();
        application.name = program.filename().string();
        if (bundle) {
            auto known = bundles.find(*bundle);
            if (known == bundles.end()) known = bundles.emplace(*bundle, readBundle(*bundle)).first;
            application.bundlePath = bundle->string();
            application.bundleIdentifier = known->second.identifier;
            application.name = known->second.name;
        }
        applications.push_back(std::move(application));
    }
    standsFor_ = std::move(found);
    return applications;
}

const LinuxWorkspace::StandsFor& LinuxWorkspace::standsFor(const ProcessInfo& process,
                                                           std::map<int, StandsFor>& found) const {
    // Extracting takes the entry out of the old cache; it is kept only while executable, arguments
    // and working directory all match, so a reused pid or a new program is worked out afresh.
    auto known = standsFor_.extract(process.pid);
    if (known && known.mapped().executablePath == process.executablePath &&
        known.mapped().arguments == process.arguments && known.mapped().workingDirectory == process.workingDirectory) {
        // The reference returned points into `found`, a std::map, whose elements stay in place as
        // later entries are inserted.
        return found.insert(std::move(known)).position->second;
    }
    return found
        .insert_or_assign(process.pid, StandsFor{process.executablePath, process.arguments, process.workingDirectory,
                                                 startingProgram(process), interpretedScript(process)})
        .first->second;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() const { return std::nullopt; }

// Reports false, in line with frontmostApplication never naming one.
bool LinuxWorkspace::knowsFrontmostApplication() const { return false; }

// Lists all applications on each call, which also refreshes the standsFor cache.
std::optional<RunningApplication> LinuxWorkspace::runningApplication(int pid) const {
    for (auto& application : runningApplications()) {
        if (application.pid == pid) return std::move(application);
    }
    return std::nullopt;
}

// A pid that is no application gets noApplication; one that is gets logged under the console lock
// and still fails.
Status LinuxWorkspace::hide(int pid) {
    auto application = runningApplication(pid);
    if (!application) return noApplication(pid);
    MutexLock lock(consoleMutex_);
    console_ << "[workspace] hide " << application->name << " (pid " << pid << "): no window to hide here" << std::endl;
    return failed("no window to hide here");
}

// Nothing is ever hidden here.
bool LinuxWorkspace::isHidden(int) const { return false; }

std::uint64_t LinuxWorkspace::timesHidden(int) const { return 0; }

// Only pids listed as applications of this user are signalled; SIGTERM can be handled by the
// process, unlike SIGKILL in forceTerminate.
Status LinuxWorkspace::terminate(int pid) {
    if (!runningApplication(pid)) return noApplication(pid);
    return processes_.signal(pid, SIGTERM);
}

Status LinuxWorkspace::forceTerminate(int pid) {
    if (!runningApplication(pid)) return noApplication(pid);
    return processes_.signal(pid, SIGKILL);
}

Status LinuxWorkspace::launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) {
    fs::path bundle = bundlePath;
    // A trailing separator leaves an empty file name, so "/r/Notes.app/" becomes "/r/Notes.app"
    // before the name check.
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    if (!isBundleName(bundle)) return failed(bundlePath + " is no application bundle");
    // With no CFBundleExecutable this is the stem: "/r/Notes.app" runs
    // "/r/Notes.app/Contents/MacOS/Notes".
    auto executable = bundle / "Contents" / "MacOS" / readBundle(bundle).executable;
    return processes_.spawn(executable.string(), arguments);
}

Status LinuxWorkspace::openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                              const std::vector<std::string>& arguments) {
    auto withAddress = arguments;
    // The address goes last, after the caller's own arguments.
    withAddress.push_back(url);
    return launchApplication(bundlePath, withAddress);
}

// Only logs the address and reports success; nothing is opened.
Status LinuxWorkspace::openURL(const std::string& url) {
    MutexLock lock(consoleMutex_);
    console_ << "[workspace] open " << url << std::endl;
    return {};
}

Status LinuxWorkspace::openFile(const std::filesystem::path&) {
    return failed("without a desktop there is no application to open a file with");
}

std::optional<std::string> LinuxWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) const {
    // Bundles lacking CFBundleIdentifier read as an empty identifier, so an empty request would
    // otherwise match the first of them.
    if (bundleIdentifier.empty()) return std::nullopt;
    auto wanted = lowerAscii(bundleIdentifier);
    // Bundles directly in Applications come first, then those one folder down ("Utilities").
    std::vector<fs::path> top;
    std::vector<fs::path> nested;
    std::error_code ec;
    // An error ends the scan with what was gathered so far; an error inside one subfolder only
    // ends that subfolder.
    for (fs::directory_iterator it(paths_.resolve("/Applications"), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        if (isBundleName(it->path())) {
            top.push_back(it->path());
            continue;
        }
        std::error_code inner;
        for (fs::directory_iterator sub(it->path(), inner); !inner && sub != end; sub.increment(inner)) {
            if (isBundleName(sub->path()) && sub->is_directory(inner)) nested.push_back(sub->path());
        }
    }
    // Sorting fixes the order, and with top-level bundles ahead of nested ones, the first of
    // several bundles sharing an identifier wins.
    std::sort(top.begin(), top.end());
    std::sort(nested.begin(), nested.end());
    top.insert(top.end(), nested.begin(), nested.end());
    for (const auto& bundle : top) {
        // Info.plist files are read one by one until a match, so a late match reads every bundle
        // before it.
        if (lowerAscii(readBundle(bundle).identifier) == wanted) return bundle.string();
    }
    return std::nullopt;
}

std::unique_ptr<Workspace::Observation> LinuxWorkspace::observe(EventHandler handler) {
    // The returned handle comes from observers_; post hands each event on to the observers it
    // keeps.
    return observers_.add(std::move(handler));
}

void LinuxWorkspace::post(const SystemEventInfo& info) { observers_.post(info); }

std::unique_ptr<Workspace> makeRealWorkspace(const Paths& paths, Processes& processes) {
    return std::make_unique<LinuxWorkspace>(paths, processes);
}

}  // namespace stillmoor::platform
