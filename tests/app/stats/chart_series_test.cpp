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
    EXPECT_EQ(encodeSeriesList({}), "[]");
}

TEST(ChartSeries, DecodingNeedsEveryKeyOfItsKindAndIgnoresOthers) {
    Series series;
    series.data = {{1000, 1.5}, {2000, 0}};
    series.label = "o'neil \\ \"x\"";
    series.bars = {1, false, "#fff"};
    series.color = "#000";
    const json encoded = json::parse(*encodeSeriesList({series}))[0];
    EXPECT_EQ(decodeSeries(encoded), series);

    json extra = encoded;
    extra["unknown"] = 1;
    EXPECT_EQ(decodeSeries(extra), series);

    for (const char* key : {"data", "label", "bars", "shadowSize", "color", "highlightColor"}) {
        json missing = encoded;
        missing.erase(key);
        EXPECT_FALSE(decodeSeries(missing)) << key;
    }
    json wrongKind = encoded;
    wrongKind["bars"]["fill"] = "true";
    EXPECT_FALSE(decodeSeries(wrongKind));
    wrongKind = encoded;
    wrongKind["data"] = json::array({json::array({1, "2"})});
    EXPECT_FALSE(decodeSeries(wrongKind));
}

TEST(ChartSeries, ANumberThatIsNotFiniteFailsTheWholeList) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Series series;
        series.data = {{0, bad}};
        EXPECT_EQ(encodeSeriesList({Series{}, series}), std::nullopt);
    }
}

}  // namespace
}  // namespace stillmoor::stats
