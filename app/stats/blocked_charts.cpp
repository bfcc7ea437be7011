/*
 * Builds two daily charts on a chart frame: each part starts a series, extends a date-range query
 * with its own filter and a per-day grouping, fills the series from the rows and finishes it with
 * a label and colours. A part whose fill fails is skipped and adds nothing.
 */
#include <array>

#include "app/stats/chart_frame.h"

// Minutes per day spent under blocks, and blocked visits and applications per day.
namespace stillmoor::stats::chart {
namespace {

// Groups by the calendar day of each epoch-seconds date; without a localtime modifier SQLite takes
// that day in UTC.
constexpr std::string_view kGroupByDay = " GROUP BY strftime('%Y-%m-%d', date, 'unixepoch')";

}  // namespace

void blockedTimeChart(ChartFrame& frame) {
    struct Part {
        std::string_view label;
        std::string_view condition;
        bool background;
        std::string_view color;
    };
    // The break column picks the kind of time: 0.0 blocked without breaks, 1.0 with breaks, 3.0
    // time with no blocks, drawn in the grid colours as background.
    const std::array<Part, 3> parts = {{
        {"blocked with no breaks", " AND break = 0.0", false, kPalette[3]},
        {"blocked with breaks", " AND break = 1.0", false, kPalette[9]},
        {"no blocks", " AND break = 3.0", true, {}},
    }};
    for (const Part& part : parts) {
        Series series = frame.newSeries();
        ChartStatement statement =
            frame.rangeStatement("SELECT date, SUM(seconds) AS fsum FROM statsBlockedTime WHERE ", false);
        statement.sql += std::string(part.condition) + std::string(kGroupByDay);
        auto minutes = [](const shared::SqlRow& row) -> std::optional<double> {
            auto seconds = numberAt(row, 1);
            if (!seconds) return std::nullopt;
            // A row without a number in its sum column gives no value.
            return minutesRounded(*seconds);
        };
        if (!frame.fill(series, frame.context().helper, statement, minutes)) continue;
        if (part.background) {
            frame.finish(std::move(series), {std::string(part.label), frame.gridLine(), frame.gridFill(), 1});
        } else {
            frame.finish(std::move(series), {std::string(part.label), part.color, part.color, 0});
        }
    }
}

void blockedCountChart(ChartFrame& frame) {
    struct Part {
        std::string_view label;
        const std::shared_ptr<shared::Database>& database;
        std::string_view color;
    };
    // Both parts query a statsBlocked table, but in different databases: visits from the browser
    // database, applications from the helper database.
    const std::array<Part, 2> parts = {{
        {"websites blocked", frame.context().browser, kPalette[0]},
        {"apps blocked", frame.context().helper, kPalette[6]},
    }};
    for (const Part& part : parts) {
        Series series = frame.newSeries();
        ChartStatement statement = frame.rangeStatement("SELECT date, COUNT(*) FROM statsBlocked WHERE ", false);
        statement.sql += std::string(kGroupByDay);
        auto count = [](const shared::SqlRow& row) { return numberAt(row, 1); };
        if (!frame.fill(series, part.database, statement, count)) continue;
        frame.finish(std::move(series), {std::string(part.label), part.color, part.color, 0});
    }
}

}  // namespace stillmoor::stats::chart
