#include "app/engine/markers.h"

namespace stillmoor::engine {
namespace {

void removeIfPresent(const MarkerContext& context, const std::filesystem::path& path) {
    // Removes a planted link itself, never what it points to; a failure leaves the marker for
    // the next try.
    if (context.fileSystem.exists(path)) (void)context.fileSystem.remove(path);
}

}  // namespace

std::filesystem::path restartMarkerPath(const platform::Paths& paths) {
    return paths.sharedFolder() / "smjustrestarted";
}

std::filesystem::path installerLockMarkerPath(const platform::Paths& paths) {
    return paths.sharedFolder() / "installer-locked";
}

std::filesystem::path installMarkerPath(const platform::Paths& paths) { return paths.resolve("/tmp/smjustinstalled"); }

void createRestartMarker(const MarkerContext& context) {
    auto path = restartMarkerPath(context.paths);
    if (context.fileSystem.createExclusive(path, kMarkerMode) == platform::CreateResult::alreadyExists) {
        // Renaming a fresh file over the path replaces whatever is there, a link included,
        // without writing through it. Ignored: a marker that cannot be made is absent.
        (void)context.fileSystem.replaceAtomically(path, {}, kMarkerMode);
    }
}

bool restartMarkerExists(const MarkerContext& context) {
    return context.fileSystem.exists(restartMarkerPath(context.paths));
}

std::optional<Date> restartMarkerWritten(const MarkerContext& context) {
    // The time the marker itself came to be, which no program can backdate as it can its
    // modification time.
    return context.fileSystem.statusChangeTime(restartMarkerPath(context.paths));
}

void removeRestartMarker(const MarkerContext& context) { removeIfPresent(context, restartMarkerPath(context.paths)); }

void createInstallerLockMarker(const MarkerContext& context) {
    // Ignored: one already there stays, and one that cannot be made is absent.
    (void)context.fileSystem.createExclusive(installerLockMarkerPath(context.paths), kMarkerMode);
}

void removeInstallerLockMarker(const MarkerContext& context) {
    removeIfPresent(context, installerLockMarkerPath(context.paths));
}

bool consumeInstallMarker(const MarkerContext& context) {
    auto path = installMarkerPath(context.paths);
    if (!context.fileSystem.exists(path)) return false;
    // Ignored: a marker that stays is found again at the next start, as after a second install.
    (void)context.fileSystem.remove(path);
    return true;
}

}  // namespace stillmoor::engine
