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
#include "bench/settings_fixture.h"
#include "bench/smoke.h"
#include "platform/fake/fake_alerts.h"
#include "platform/fake/fake_clock.h"
#include "platform/file_system.h"
#include "shared/settings.h"
#include "shared/stored_settings_value.h"

namespace stillmoor::bench {
namespace {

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
            block.web.edit().front() = "changed" + std::to_string(++change) + ".example";
        });
        if (!storage::saveSettings(installation.context)) state.SkipWithError("a save failed");
    }
}
BENCHMARK(BM_SettingsSave)->Apply(sizes<10, 5000>)->Unit(benchmark::kMillisecond);

// What any save of the document costs at the least, whatever it changed: the store's own save of
// it (encoded once, scrambled, written, read back and the log copied into the file). A page's save
// is measured against it (bench/page_save_bench.cpp).
void BM_SettingsSaveFloor(benchmark::State& state) {
    Installation installation;
    installation.currentSettings.replace(monthDocument(static_cast<int>(state.range(0))));
    int change = 0;
    for (auto _ : state) {
        (void)installation.currentSettings.update(
            [&](shared::Settings& settings) { settings.settings.notifyWarningPeriod = std::to_string(++change % 60); });
        if (!storage::saveSettings(installation.context)) state.SkipWithError("a save failed");
    }
}
BENCHMARK(BM_SettingsSaveFloor)
    ->Apply(sizes<5, 20>)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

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
