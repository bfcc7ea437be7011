#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/enforcement/guard_context.h"

namespace stillmoor::platform {
struct SystemEventInfo;
}

// Keeping blocked applications, program files and folders from being used: what runs is compared
// with the last engine run's lists and each match is ended or hidden, counted and announced.
namespace stillmoor::enforcement {

// One pass over the running applications: the Activity Monitor guard, Finder in front (Quick Look
// guard, windows showing a blocked folder), then every application against the applications,
// program-file and folder lists, last application first. Exit mode ends matches; minimize mode
// hides a match only while it is in front, and ends it instead where it cannot be hidden: when the
// workspace cannot know the front-most application, when hiding the process in front fails, and
// when a process asked to hide is still in view at a pass a couple of seconds later.
// A pause of all blocks leaves only the Activity Monitor guard. Called on the five-second tick and
// when an application becomes active.
void enforceAppBlocks(const GuardContext& context);

// An application became active: a pass of enforceAppBlocks while a block is enabled, except for
// Finder, whose activation only ends the Quick Look processes under their guard.
void handleAppActivation(const GuardContext& context, const platform::SystemEventInfo& event);

// The folder URLs of Finder's saved windows, percent-decoded and lower-cased, in file order;
// empty when the saved state is missing or unreadable.
std::vector<std::string> finderWindowFolders(const platform::Paths& paths, const platform::FileSystem& fileSystem);

}  // namespace stillmoor::enforcement
