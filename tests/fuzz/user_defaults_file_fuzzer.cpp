#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/user_defaults.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/temp_root.h"

// A suite file of the user defaults as any program of the user may leave it: read, written over
// (what cannot be read is first kept aside) and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace stillmoor;
    static testing::TempRoot root;
    static const platform::Paths paths = root.paths();
    const auto folder = paths.home() / "Library" / "Preferences";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto text = fuzz::text(data, size);
    std::ofstream(folder / "com.stillmoorhq.blocker.json", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));

    auto defaults = platform::openUserDefaults(paths, platform::kStandardSuite);
    if (!defaults) return 0;
    if (auto value = defaults->value("commandArgs")) value->dump();
    // Ignored: either way the file is read again below, which is what is tried here.
    (void)defaults->set("commandReturnArgs", platform::UserDefaults::Value::array({"Enabled\n"}));
    if (auto value = defaults->value("commandArgs")) value->dump();
    return 0;
}
