/*
 * Turns a chart request into a JSON list of day series. buildStatisticsChart reads both bounds,
 * builds a ChartFrame over them, hands it to the chart function the request names, and then
 * encodes whatever series that function appended. The frame holds the range, the theme's grid
 * colours and the account filter. A chart function takes zero points from newSeries, runs a
 * per-day statement from rangeStatement through fill, and passes the series to finish or append.
 * Both bounds are moved onto the usage time line first, so day points and stored dates share one
 * clock.
 */
#include "app/stats/chart_request.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "app/stats/chart_frame.h"
#include "platform/local_calendar.h"
#include "shared/text_helpers.h"
#include "shared/usage_statements.h"

namespace stillmoor::stats {
namespace chart {
namespace {

constexpr double kDaySeconds = 86400;

// Dark only for an explicit "dark" theme, or under "system" when the defaults hold an
// AppleInterfaceStyle text other than "light"; no settings, no defaults or a non-text value give
// light.
bool darkTheme(const ChartContext& context) {
    if (!context.settings) return false;
    const std::string& theme = context.settings->settings.theme;
    if (theme == "dark") return true;
    if (theme != "system") return false;
    if (!context.standardDefaults) return false;
    auto style = context.standardDefaults->value("AppleInterfaceStyle");
    return style && style->is_string() && style->get<std::string>() != "light";
}

// The request's instant on the usage time line, with the offset in force at that instant.
double onUsageTimeLine(double seconds) {
    // The offset is looked up at the instant itself, so each bound gets the offset in force on its
    // own side of a daylight-saving change.
    return seconds + static_cast<double>(platform::local_calendar::gmtOffset(Date::fromSecondsSince1970(seconds)));
}

}  // namespace

ChartFrame::ChartFrame(const ChartContext& context, std::string_view chartOptions, std::string_view users,
                       double rangeStart, double rangeEnd)
    : context_(context), chartOptions_(chartOptions), users_(users), rangeStart_(rangeStart), rangeEnd_(rangeEnd) {
    // Both slots hold the same colour, so gridLine and gridFill always agree.
    const std::string_view grid = darkTheme(context) ? kDarkGrid : kLightGrid;
    grid_ = {grid, grid};
}

ChartStatement ChartFrame::rangeStatement(std::string_view head, bool filterUsers) const {
    // The bounds as whole seconds, as the page's range has always been compared.
    ChartStatement statement{std::string(head) + "(date >= ? AND date <= ?)",
                             {std::nearbyint(rangeStart_), std::nearbyint(rangeEnd_)}};
    // Account "all" adds no filter; any other name is bound as a value, never spliced into the
    // text.
    if (filterUsers && users_ != "all") {
        statement.sql += " AND user = ?";
        statement.bindings.emplace_back(std::string(users_));
    }
    return statement;
}

Series ChartFrame::newSeries() const {
    Series series;
    // The loop ends at the first start not before rangeEnd_, or after kMaxChartDays points. With a
    // range of 2.5 days it makes points at 0, 86400 and 172800 seconds past the start.
    for (std::size_t k = 0; k < kMaxChartDays; ++k) {
        // Each point from its own product, so rounding never accumulates.
        const double x = rangeStart_ + static_cast<double>(k) * kDaySeconds;
        if (!(x < rangeEnd_)) break;
        // x is stored in milliseconds, the unit merge builds its keys in.
        series.data.push_back({x * 1000, 0});
    }
    return series;
}

bool ChartFrame::fill(Series& series, const std::shared_ptr<shared::Database>& database,
                      const ChartStatement& statement, const RowValue& value) const {
    // Without a connection the zero points stand and the series is still drawn.
    if (!database) return true;
    const shared::SqlResult result = database->run(statement.sql, statement.bindings);
    // A failed statement returns false before any point changes.
    if (!result.ok()) return false;
    std::vector<DayValue> values;
    values.reserve(result->size());
    for (const shared::SqlRow& row : *result) {
        // A row whose date is not numeric, or whose value is absent, is skipped rather than
        // written as zero.
        auto date = numberAt(row, 0);
        auto y = value(row);
        if (date && y) values.push_back({*date, *y});
    }
    merge(series, values);
    return true;
}

void ChartFrame::merge(Series& series, std::span<const DayValue> values) {
    if (values.empty()) return;
    // Days are matched on their exact millisecond start, so dates reach points only when
    // rangeStart_ is itself a multiple of kDaySeconds.
    std::map<double, std::size_t> dayIndex;
    for (std::size_t i = 0; i < series.data.size(); ++i) dayIndex.emplace(series.data[i][0], i);
    for (const DayValue& value : values) {
        // Cuts the date down to a multiple of a day: 90000 s gives 86400 s, key 86400000. fmod
        // keeps the sign, so -90000 gives -86400, not -172800.
        const double key = (value.date - std::fmod(value.date, kDaySeconds)) * 1000;
        auto day = dayIndex.find(key);
        if (day != dayIndex.end()) series.data[day->second] = {key, value.value};
    }
}

void ChartFrame::finish(Series series, const Style& style) {
    series.label = style.label;
    series.color = std::string(style.color);
    series.bars.fillColor = std::string(style.fillColor);
    series.bars.lineWidth = style.lineWidth;
    // Every finished series gets the same fully transparent highlight.
    series.highlightColor = std::string(kHighlightColor);
    result_.push_back(std::move(series));
}

std::optional<RequestRange> requestRange(std::string_view startDate, std::string_view endDate) {
    auto start = shared::parseDouble(startDate);
    auto end = shared::parseDouble(endDate);
    if (!start || !end || !std::isfinite(*start) || !std::isfinite(*end)) return std::nullopt;
    const RequestRange range{onUsageTimeLine(*start), onUsageTimeLine(*end)};
    // A second check is needed because adding the offset can push a huge finite bound to infinity.
    if (!std::isfinite(range.start) || !std::isfinite(range.end)) return std::nullopt;
    return range;
}

std::optional<double> numberAt(const shared::SqlRow& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    return shared::statisticsNumber(row[column]);
}

double minutesRounded(double seconds) { return std::round(seconds / 60 * 100) / 100; }

}  // namespace chart

std::string buildStatisticsChart(const ChartContext& context, std::string_view chart, std::string_view chartOptions,
                                 std::string_view users, std::string_view startDate, std::string_view endDate) {
    const auto range = chart::requestRange(startDate, endDate);
    if (!range) return "{}";
    chart::ChartFrame frame(context, chartOptions, users, range->start, range->end);
    using chart::TopChart;
    if (chart == "web-app-blocked-time") {
        chart::blockedTimeChart(frame);
    } else if (chart == "web-app-blocked") {
        chart::blockedCountChart(frame);
    } else if (chart == "web-top5") {
        chart::topChart(frame, TopChart::webTop5);
    } else if (chart == "web-top10") {
        chart::topChart(frame, TopChart::webTop10);
    } else if (chart == "web-search-domain") {
        chart::topChart(frame, TopChart::webSearch);
    } else if (chart == "app-top5") {
        chart::topChart(frame, TopChart::appTop5);
    } else if (chart == "app-top10") {
        chart::topChart(frame, TopChart::appTop10);
    } else if (chart == "app-search-name") {
        chart::topChart(frame, TopChart::appSearch);
    } else {
        return "[]";
    }
    // A non-finite point makes the encoding fail, and the answer falls back to "{}". A chart that
    // appended nothing gives "[]".
    return encodeSeriesList(frame.result()).value_or("{}");
}

}  // namespace stillmoor::stats
