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

template <class T>
bool read(const nlohmann::json& object, const char* key, T& out) {
    auto found = object.find(key);
    if (found == object.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) return false;
    } else {
        if (!found->is_number_integer()) return false;
    }
    out = found->template get<T>();
    return true;
}

std::optional<BarData> decodeBars(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    BarData bars;
    if (!read(json, "lineWidth", bars.lineWidth) || !read(json, "fill", bars.fill) ||
        !read(json, "fillColor", bars.fillColor))
        return std::nullopt;
    return bars;
}

std::optional<std::vector<std::vector<double>>> decodeData(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<std::vector<double>> data;
    for (const auto& point : json) {
        if (!point.is_array()) return std::nullopt;
        std::vector<double>& values = data.emplace_back();
        for (const auto& value : point) {
            if (!value.is_number()) return std::nullopt;
            values.push_back(value.get<double>());
        }
    }
    return data;
}

}  // namespace

nlohmann::ordered_json seriesJson(const Series& series) {
    nlohmann::ordered_json bars;
    bars["lineWidth"] = series.bars.lineWidth;
    bars["fill"] = series.bars.fill;
    bars["fillColor"] = series.bars.fillColor;
    nlohmann::ordered_json json;
    json["data"] = nlohmann::ordered_json::array();
    for (const auto& point : series.data) json["data"].push_back(point);
    json["label"] = series.label;
    json["bars"] = std::move(bars);
    json["shadowSize"] = series.shadowSize;
    json["color"] = series.color;
    json["highlightColor"] = series.highlightColor;
    return json;
}

std::optional<std::string> encodeSeriesList(const std::vector<Series>& list) {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& series : list) {
        if (!allFinite(series)) return std::nullopt;
        json.push_back(seriesJson(series));
    }
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Series> decodeSeries(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    Series series;
    auto data = json.contains("data") ? decodeData(json["data"]) : std::nullopt;
    auto bars = json.contains("bars") ? decodeBars(json["bars"]) : std::nullopt;
    if (!data || !bars || !read(json, "label", series.label) || !read(json, "shadowSize", series.shadowSize) ||
        !read(json, "color", series.color) || !read(json, "highlightColor", series.highlightColor))
        return std::nullopt;
    series.data = std::move(*data);
    series.bars = std::move(*bars);
    return series;
}

}  // namespace stillmoor::stats
