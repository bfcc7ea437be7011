// A settings save as the agent makes one after each change: the document scrambled and written to
// "data-app.db" on the disk the agent would use, with Arg websites in one block. Beside it, the
// storage work of each second's tick when nothing changed (the files' identities looked at, the
// logs copied into their files), and the stored row read back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "app/storage/current_settings.h"
#include "app/storage/database_files.h"
#include "app/storage/moved_databases.h"
#include "app/storage/schema.h"
#include "app/storage/settings_store.h"
#include "bench/smoke.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/file_system.h"
#include "shared/settings.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::bench {
namespace {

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
        storage::releaseDatabases(databases_);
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

shared::Settings withSites(int count) {
    shared::Settings settings;
    auto& block = settings.blocks["Work"] = shared::makeDefaultBlock();
    for (int i = 0; i < count; ++i) block.web.push_back("site" + std::to_string(i) + ".example.com");
    return settings;
}

void BM_SettingsSave(benchmark::State& state) {
    Installation installation;
    auto settings = withSites(static_cast<int>(state.range(0)));
    installation.currentSettings.replace(settings);
    int change = 0;
    for (auto _ : state) {
        // A document that differs from the last one stored, as after a change.
        (void)installation.currentSettings.updateBlock("Work", [&](shared::Block& block) {
            block.web.front() = "changed" + std::to_string(++change) + ".example";
        });
        if (!storage::saveSettings(installation.context)) state.SkipWithError("a save failed");
    }
}
BENCHMARK(BM_SettingsSave)->Apply(sizes<10, 5000>)->Unit(benchmark::kMillisecond);

// The stored row read back into the document's text, as at a start: Arg websites in one block.
void BM_StoredSettingsRead(benchmark::State& state) {
    const auto document = shared::encodeSettings(withSites(static_cast<int>(state.range(0))));
    if (!document) return state.SkipWithError("the document does not encode");
    const auto stored = shared::encodeStoredSettings(*document, 42);
    for (auto _ : state) benchmark::DoNotOptimize(shared::readStoredSettingsValue(stored));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document->size()));
}
BENCHMARK(BM_StoredSettingsRead)->Apply(sizes<5000, 200000>)->Unit(benchmark::kMillisecond);

void BM_StorageTickWithNothingChanged(benchmark::State& state) {
    Installation installation;
    installation.currentSettings.replace(withSites(10));
    if (!storage::saveSettings(installation.context)) state.SkipWithError("a save failed");
    for (auto _ : state) storage::tendDatabases(installation.context);
}
BENCHMARK(BM_StorageTickWithNothingChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace stillmoor::bench
