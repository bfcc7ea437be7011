#include "app/ui/script_messages.h"

#include <gtest/gtest.h>

namespace stillmoor::ui {
namespace {

using Values = std::optional<std::vector<std::string>>;

TEST(ScriptMessages, BodiesAreReadOnlyAsObjectsOfTexts) {
    EXPECT_EQ(bodyValues(R"({"value":"theme","promiseId":"4","data":""})", {"promiseId", "value", "data"}),
              (Values{{"4", "theme", ""}}));
    EXPECT_EQ(bodyValues(R"({"browser":"chrome","extra":"x"})", {"browser"}), (Values{{"chrome"}}));
    EXPECT_EQ(bodyValues("{}", {}), (Values{std::vector<std::string>{}}));

    const char* ignored[] = {
        R"({"promiseId":"4","value":"theme"})",          // a key missing
        R"({"promiseId":4,"value":"theme","data":""})",  // a value that is not text
        R"({"promiseId":"4","value":"theme","data":"","other":null})",
        R"(["4","theme",""])",
        R"("text")",
        "",
        "{broken",
    };
    for (const char* body : ignored) EXPECT_EQ(bodyValues(body, {"promiseId", "value", "data"}), std::nullopt) << body;
}

}  // namespace
}  // namespace stillmoor::ui
