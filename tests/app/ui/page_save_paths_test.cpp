#include <gtest/gtest.h>

#include <string>

#include "app/ui/page_change.h"
#include "app/ui/page_document.h"
#include "tests/app/engine/guard_cases.h"
#include "tests/app/storage/merge_cases.h"
#include "tests/app/ui/window_fixture.h"

// A save the page sends as what it changed from a document it was sent makes what the same save
// sent whole makes: the same answer and the same document in force, for every case of the merge's
// and the lock guard's tables. The first is made from the JSON of the blocks it names alone and
// merged and judged with shared lists; the second is read whole, as before either was.
namespace stillmoor::ui {
namespace {

using nlohmann::json;

PageJson heldByPage(const shared::Settings& settings) { return PageJson::parse(*pageSettingsJson(settings)); }

class PageSavePathsTest : public WindowTest {
protected:
    PageSavePathsTest() {
        loadWindow();
        takeScripts();
    }

    struct Outcome {
        std::string result;
        std::string reason;
        shared::Settings inForce;
    };

    Outcome outcome(const std::optional<testing::Resolution>& answer) {
        EXPECT_TRUE(answer);
        if (!answer) return {};
        return {answer->payload["result"].get<std::string>(), answer->payload["reason"].get<std::string>(),
                *agent.state->currentSettings.copy()};
    }

    // `edited`, made from `base`, saved whole while `stored` is in force.
    Outcome savedWhole(const shared::Settings& base, const shared::Settings& edited, const shared::Settings& stored) {
        agent.state->currentSettings.replace(stored);
        post("GetSettings",
             {{"data", *pageSettingsJson(edited)}, {"base", *pageSettingsJson(base)}, {"promiseId", "1"}});
        return outcome(takeAnswer());
    }

    // The same saved as what changed from `base`, the document the page was sent, and the page's
    // edited document with what the answer says changed from it: the document in force as the page
    // then holds it.
    Outcome savedAsChanges(const shared::Settings& base, const shared::Settings& edited, const shared::Settings& stored,
                           PageJson& pageHolds) {
        agent.state->currentSettings.replace(base);
        post("GetValue", {{"promiseId", "2"}, {"value", "document"}, {"data", ""}});
        const auto sent = takeAnswer();
        EXPECT_TRUE(sent);
        if (!sent) return {};
        agent.state->currentSettings.replace(stored);
        pageHolds = heldByPage(edited);
        post("GetSettings", {{"version", std::to_string(sent->payload["version"].get<std::uint64_t>())},
                             {"change", json::parse(pageChange(heldByPage(base), pageHolds).dump())},
                             {"promiseId", "1"}});
        const auto answer = takeAnswer();
        if (answer && answer->payload.contains("change") && answer->payload["from"] == "edited") {
            EXPECT_TRUE(applyPageChange(pageHolds, PageJson::parse(answer->payload["change"].dump())));
        }
        return outcome(answer);
    }

    void expectTheSame(const shared::Settings& base, const shared::Settings& edited, const shared::Settings& stored) {
        const Outcome whole = savedWhole(base, edited, stored);
        PageJson pageHolds;
        const Outcome changes = savedAsChanges(base, edited, stored, pageHolds);
        EXPECT_EQ(changes.result, whole.result);
        EXPECT_EQ(changes.reason, whole.reason);
        EXPECT_EQ(changes.inForce, whole.inForce);
        if (changes.result == "done") {
            // As values: the order of an object's members is no part of it.
            EXPECT_EQ(json::parse(pageHolds.dump()), json::parse(heldByPage(changes.inForce).dump()));
        }
    }
};

TEST_F(PageSavePathsTest, EveryCaseOfTheMergeTableEndsAlikeSentWholeOrAsChanges) {
    namespace cases = testing::merge_cases;
    for (const auto& c : cases::cases()) {
        SCOPED_TRACE(c.what);
        shared::Settings edited = cases::base();
        c.edited(edited);
        shared::Settings stored = cases::base();
        c.stored(stored);
        expectTheSame(cases::base(), edited, stored);
    }
}

TEST_F(PageSavePathsTest, EveryCaseOfTheLockGuardsTableEndsAlikeSentWholeOrAsChanges) {
    namespace cases = testing::guard_cases;
    agent.clock.set(cases::noon());
    for (const auto& variant : cases::variants()) {
        shared::Settings before = cases::document();
        variant.make(cases::work(before));
        for (const auto& change : cases::changes()) {
            SCOPED_TRACE(variant.name + ": " + change.what);
            shared::Settings after = before;
            change.apply(after);
            expectTheSame(before, after, before);
        }
    }
}

}  // namespace
}  // namespace stillmoor::ui
