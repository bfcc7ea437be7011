#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/block_text_names.h"
#include "tests/support/order_cases.h"
#include "tests/web/page_fixture.h"

namespace stillmoor::testing {
namespace {

using nlohmann::json;

using PageOrderCasesTest = PageFixture;

// The page lists the blocks, and writes the status item's tool tip, in the order the agent's menu
// and tool tip are held to, for each case of the table and each order the page may be set to.
TEST_F(PageOrderCasesTest, TheListAndTheToolTipFollowTheOrderTheAgentListsBlocksIn) {
    const auto cases = readOrderCases();
    ASSERT_FALSE(cases.empty());
    ASSERT_NO_FATAL_FAILURE(openPage());
    const std::string rows =
        "JSON.stringify(Array.from(document.querySelectorAll('#blocks-list tr'), (r) => "
        "r.querySelector('th').textContent))";
    const std::string names = "import('./js/model.js').then((m) => JSON.stringify(m.blockNames()))";
    for (const auto& c : cases) {
        for (const auto& choice : kOrderChoices) {
            SCOPED_TRACE(c.what + ", " + choice.blocksOrder.value_or("(none)"));
            document["blocks"] = json::object();
            for (const auto& [name, enabled] : c.enabled) document["blocks"][name] = block({{"enabled", enabled}});
            document["additional"].erase("blocksOrder");
            if (choice.blocksOrder) document["additional"]["blocksOrder"] = *choice.blocksOrder;
            pushSettings();

            const auto& listed = c.orders.at(choice.listedAs);
            json shown = json::array();
            for (const auto& name : listed) shown.push_back(std::string(shared::displayBlockName(name)));
            const auto tip = orderCaseToolTip(c, choice.listedAs);
            // Each wrong order would wait out the deadline: the first one is told.
            ASSERT_TRUE(settle(rows + " === " + javaScriptLiteral(shown.dump()))) << run(rows);
            EXPECT_EQ(run(names), json(listed).dump());
            std::string sent;
            ASSERT_TRUE(pumpUntil([&] {
                for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
                    if (message->name != "GetTrayText") continue;
                    sent = json::parse(message->body).value("data", "");
                    break;
                }
                return sent == tip;
            })) << sent;
        }
    }
}

}  // namespace
}  // namespace stillmoor::testing
