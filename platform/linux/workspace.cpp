#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/linux/linux_workspace.h"
#include "platform/property_list.h"

namespace stillmoor::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundleExtension = ".app";

struct BundleInfo {
    std::string identifier;
    std::string executable;
    std::string name;
};

std::string stringValue(const nlohmann::json& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_string() ? it->get<std::string>() : std::string();
}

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
    return p != path.end();
}

// The innermost bundle that holds `path`, as a helper application inside another bundle is its own.
std::optional<fs::path> enclosingBundle(const fs::path& path, const fs::path& root) {
    for (auto folder = path.parent_path(); isInside(folder, root); folder = folder.parent_path()) {
        if (isBundleName(folder)) return folder;
    }
    return std::nullopt;
}

// A path a process was given, made absolute against its working directory.
std::optional<fs::path> absolutePath(const std::string& written, const std::string& workingDirectory) {
    if (written.empty()) return std::nullopt;
    fs::path path = written;
    if (path.is_absolute()) return path;
    if (workingDirectory.empty()) return std::nullopt;
    return fs::path(workingDirectory) / path;
}

// The path with its folders resolved but its last component as written: a link inside a bundle
// stays inside the bundle.
std::optional<fs::path> withFoldersResolved(const fs::path& path) {
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    auto folder = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return std::nullopt;
    return folder / name;
}

// The link the process was started through: argv[0] naming the very file that runs.
std::optional<fs::path> startingLink(const ProcessInfo& process) {
    if (process.arguments.empty()) return std::nullopt;
    auto written = absolutePath(process.arguments.front(), process.workingDirectory);
    auto link = written ? withFoldersResolved(*written) : std::nullopt;
    std::error_code ec;
    if (!link || !fs::equivalent(*link, process.executablePath, ec)) return std::nullopt;
    return link;
}

// The script an interpreter runs: the first argument that names a file.
std::optional<fs::path> interpretedScript(const ProcessInfo& process) {
    for (std::size_t i = 1; i < process.arguments.size(); ++i) {
        auto path = absolutePath(process.arguments[i], process.workingDirectory);
        std::error_code ec;
        if (path && fs::is_regular_file(*path, ec)) return withFoldersResolved(*path);
    }
    return std::nullopt;
}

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
    auto root = fs::weakly_canonical(paths_.root(), ec);
    if (ec) return {};
    auto processes = processes_.list();
    auto self = std::find_if(processes.begin(), processes.end(),
                             [&](const ProcessInfo& p) { return p.pid == processes_.currentPid(); });
    if (self == processes.end()) return {};
    unsigned uid = self->uid;

    std::vector<RunningApplication> applications;
    std::map<fs::path, BundleInfo> bundles;
    for (const auto& process : processes) {
        if (process.uid != uid || process.executablePath.empty()) continue;
        fs::path executable = process.executablePath;

        // A bundle's program is its executable, or what its executable stands for: a link to a
        // program elsewhere, or a script that an interpreter from elsewhere runs.
        fs::path program = executable;
        auto bundle = isInside(executable, root) ? enclosingBundle(executable, root) : std::nullopt;
        for (auto stand : {startingLink, interpretedScript}) {
            if (bundle) break;
            auto path = stand(process);
            if (!path || !isInside(*path, root)) continue;
            bundle = enclosingBundle(*path, root);
            if (bundle) program = *path;
        }
        if (!bundle && !isInside(executable, root)) continue;

        RunningApplication application;
        application.pid = process.pid;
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
    return applications;
}

std::optional<RunningApplication> LinuxWorkspace::frontmostApplication() const {
    return std::nullopt;
}

std::optional<RunningApplication> LinuxWorkspace::runningApplication(int pid) const {
    for (auto& application : runningApplications()) {
        if (application.pid == pid) return std::move(application);
    }
    return std::nullopt;
}

bool LinuxWorkspace::hide(int pid) {
    auto application = runningApplication(pid);
    if (!application) return false;
    std::lock_guard lock(consoleMutex_);
    console_ << "[workspace] hide " << application->name << " (pid " << pid << ")" << std::endl;
    return true;
}

bool LinuxWorkspace::terminate(int pid) {
    return runningApplication(pid) && processes_.signal(pid, SIGTERM);
}

bool LinuxWorkspace::forceTerminate(int pid) {
    return runningApplication(pid) && processes_.signal(pid, SIGKILL);
}

bool LinuxWorkspace::launchApplication(const std::string& bundlePath, const std::vector<std::string>& arguments) {
    fs::path bundle = bundlePath;
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    if (!isBundleName(bundle)) return false;
    auto executable = bundle / "Contents" / "MacOS" / readBundle(bundle).executable;
    return processes_.spawn(executable.string(), arguments);
}

bool LinuxWorkspace::openURLWithApplication(const std::string& url, const std::string& bundlePath,
                                            const std::vector<std::string>& arguments) {
    auto withAddress = arguments;
    withAddress.push_back(url);
    return launchApplication(bundlePath, withAddress);
}

bool LinuxWorkspace::openURL(const std::string& url) {
    std::lock_guard lock(consoleMutex_);
    console_ << "[workspace] open " << url << std::endl;
    return true;
}

// Without a desktop there is no application to open a file with.
bool LinuxWorkspace::openFile(const std::filesystem::path&) { return false; }

std::optional<std::string> LinuxWorkspace::applicationPathForBundleIdentifier(
    const std::string& bundleIdentifier) const {
    if (bundleIdentifier.empty()) return std::nullopt;
    auto wanted = lowerAscii(bundleIdentifier);
    // Bundles directly in Applications come first, then those one folder down ("Utilities").
    std::vector<fs::path> top;
    std::vector<fs::path> nested;
    std::error_code ec;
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
    std::sort(top.begin(), top.end());
    std::sort(nested.begin(), nested.end());
    top.insert(top.end(), nested.begin(), nested.end());
    for (const auto& bundle : top) {
        if (lowerAscii(readBundle(bundle).identifier) == wanted) return bundle.string();
    }
    return std::nullopt;
}

std::unique_ptr<Workspace::Observation> LinuxWorkspace::observe(EventHandler handler) {
    return observers_.add(std::move(handler));
}

void LinuxWorkspace::post(const SystemEventInfo& info) {
    observers_.post(info);
}

std::unique_ptr<Workspace> makeRealWorkspace(const Paths& paths, Processes& processes) {
    return std::make_unique<LinuxWorkspace>(paths, processes);
}

}  // namespace stillmoor::platform
