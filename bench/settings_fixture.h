#pragma once

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "app/storage/current_settings.h"
#include "app/storage/database_files.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "shared/settings.h"

// What the settings benchmarks share: the agent's three files in a folder of their own, and a
// month's document of a given size.
namespace stillmoor::bench {

// The three files of a first start in a folder of their own, removed at the end.
class Installation {
public:
    Installation()
        : folder_(std::filesystem::temp_directory_path() /
                  ("stillmoor-save-bench-" + std::to_string(std::random_device{}()))),
          paths_(folder_, "tester") {
        std::filesystem::create_directories(paths_.sharedFolder());
        storage::createAndOpenDatabases(context);
        storage::createTables(context);
    }
    ~Installation() {
        storage::releaseDatabases(databases_, platform::realFileSystem());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

private:
    std::filesystem::path folder_;
    platform::Paths paths_;
    storage::Databases databases_;
    platform::FakeAlerts alerts_;
    std::ostringstream console_;
    platform::FakeClock clock_{Date::fromSecondsSince1970(1719741600)};

public:
    storage::CurrentSettings currentSettings;
    storage::StorageContext context{paths_, platform::realFileSystem(), databases_, currentSettings, alerts_, console_,
                                    clock_};
};

// A month's document of `megabytes` MB, as the page's saves are measured on: nine blocks and a
// thousand websites of 1,000 bytes per MB among eight of them, the ninth holding one.
inline shared::Settings monthDocument(int megabytes) {
    shared::Settings settings;
    for (int b = 0; b < 9; ++b) settings.blocks["Block " + std::to_string(b + 1)] = shared::makeDefaultBlock();
    for (int i = 0; i < megabytes * 1000; ++i) {
        auto site = "site" + std::to_string(i) + ".example.com/articles/";
        site.resize(1000, 'a');
        settings.blocks["Block " + std::to_string(i % 8 + 1)].web.push_back(std::move(site));
    }
    settings.blocks["Block 9"].web = {"imported.example"};
    return settings;
}

}  // namespace stillmoor::bench
