/*
 * Checks encodeSeriesList, which turns a list of Series into JSON text or gives no value. A
 * default series writes every key in one fixed order. Set fields come back under their own keys,
 * with quotes and backslashes escaped. A single non-finite number anywhere fails the whole list.
 */
#include "app/stats/chart_series.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace stillmoor::stats {
namespace {

using nlohmann::json;

TEST(ChartSeries, NewSeriesWritesEveryKeyWithItsInitialValue) {
    const auto text = encodeSeriesList({Series{}});
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        R"([{"data":[],"label":"","bars":{"lineWidth":0,"fill":true,"fillColor":""},"shadowSize":0,"color":"","highlightColor":""}])");
    // An empty list encodes as bare brackets, not as a failure.
    EXPECT_EQ(encodeSeriesList({}), "[]");
}

TEST(ChartSeries, EveryValueIsWrittenUnderItsKeyWithTextEscaped) {
    Series series;
    series.data = {{1000, 1.5}, {2000, 0}};
    series.label = "o'neil \\ \"x\"";
    series.bars = {1, false, "#fff"};
    series.color = "#000";
    series.highlightColor = "#111";
    series.shadowSize = 2;
    const auto text = encodeSeriesList({series, Series{}});
    ASSERT_TRUE(text);
    const json list = json::parse(*text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (json{{"data", {{1000, 1.5}, {2000, 0}}},
                             {"label", series.label},
                             {"bars", {{"lineWidth", 1}, {"fill", false}, {"fillColor", "#fff"}}},
                             {"shadowSize", 2},
                             {"color", "#000"},
                             {"highlightColor", "#111"}}));
    // Parsing removes the escapes, so the raw text is searched as well: the apostrophe stays as it
    // is, while the backslash and each quote gain a backslash.
    EXPECT_NE(text->find(R"("label":"o'neil \\ \"x\"")"), std::string::npos) << *text;
    EXPECT_EQ(list[1]["label"], "");
}

TEST(ChartSeries, ANumberThatIsNotFiniteFailsTheWholeList) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Series series;
        series.data = {{0, bad}};
        // The bad series follows a valid one, so no partial list comes back.
        EXPECT_EQ(encodeSeriesList({Series{}, series}), std::nullopt);
    }
}

}  // namespace
}  // namespace stillmoor::stats
