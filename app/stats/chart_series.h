#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records of a statistics chart as the settings page's charting code reads them.
namespace stillmoor::stats {

struct BarData {
    std::int64_t lineWidth = 0;
    bool fill = true;
    std::string fillColor;

    bool operator==(const BarData&) const = default;
};

// One line or bar group: one [x, y] point per day, x the start of the day in milliseconds on the
// usage time line.
struct Series {
    std::vector<std::vector<double>> data;
    std::string label;
    BarData bars;
    std::int64_t shadowSize = 0;
    std::string color;
    std::string highlightColor;

    bool operator==(const Series&) const = default;
};

// The list as compact JSON, every key of a series written in field order; absent when a number is
// not finite, which JSON cannot carry. A text that is not valid UTF-8 is carried with replacement
// characters.
std::optional<std::string> encodeSeriesList(const std::vector<Series>& list);

}  // namespace stillmoor::stats
