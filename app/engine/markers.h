#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_system.h"
#include "platform/paths.h"

// Empty files whose existence carries a fact across a restart, a reinstallation or a process
// boundary. They lie in folders every account can write, so nothing here follows a link planted
// at a marker's path, and every outcome is ignored: a marker that cannot be made is simply absent.
namespace stillmoor::engine {

struct MarkerContext {
    const platform::Paths& paths;
    platform::FileSystem& fileSystem;
};

// Markers get read, write and execute for everyone, so the agent of any account can test and
// remove them.
inline constexpr unsigned kMarkerMode = 0777;

// "smjustrestarted" in the shared folder: the computer is about to power off.
std::filesystem::path restartMarkerPath(const platform::Paths& paths);
// "installer-locked" in the shared folder: installing is locked while a block runs.
std::filesystem::path installerLockMarkerPath(const platform::Paths& paths);
// "/tmp/smjustinstalled", left by the installer.
std::filesystem::path installMarkerPath(const platform::Paths& paths);

// Called when the system announces power-off (after the caller has allowed termination). An
// earlier marker is replaced by a fresh empty one.
void createRestartMarker(const MarkerContext& context);
bool restartMarkerExists(const MarkerContext& context);
// When the restart marker was written; absent without one.
std::optional<Date> restartMarkerWritten(const MarkerContext& context);
void removeRestartMarker(const MarkerContext& context);

// Created only when absent, so an existing marker is left untouched.
void createInstallerLockMarker(const MarkerContext& context);
void removeInstallerLockMarker(const MarkerContext& context);

// True when the install marker was there; it is removed.
bool consumeInstallMarker(const MarkerContext& context);

}  // namespace stillmoor::engine
