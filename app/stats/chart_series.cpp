/*
 * Encodes a chart's series list as compact JSON. Each series is checked for non-finite numbers and
 * then written as an ordered object, with its keys in the order seriesJson inserts them. One
 * non-finite value anywhere makes the whole list absent rather than dropping only that series.
 */
#include "app/stats/chart_series.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace stillmoor::stats {
namespace {

bool allFinite(const Series& series) {
    for (const auto& point : series.data) {
        for (double value : point) {
            if (!std::isfinite(value)) return false;
        }
    }
    return true;
}

nlohmann::ordered_json seriesJson(const Series& series) {
    nlohmann::ordered_json bars;
    bars["lineWidth"] = series.bars.lineWidth;
    bars["fill"] = series.bars.fill;
    bars["fillColor"] = series.bars.fillColor;
    nlohmann::ordered_json json;
    json["data"] = nlohmann::ordered_json::array();
    // Each point becomes its own JSON array, so an [x, y] point stays a two-element list.
    for (const auto& point : series.data) json["data"].push_back(point);
    json["label"] = series.label;
    json["bars"] = std::move(bars);
    json["shadowSize"] = series.shadowSize;
    json["color"] = series.color;
    json["highlightColor"] = series.highlightColor;
    return json;
}

}  // namespace

std::optional<std::string> encodeSeriesList(const std::vector<Series>& list) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& series : list) {
        if (!allFinite(series)) return std::nullopt;
        json.push_back(seriesJson(series));
    }
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace stillmoor::stats
