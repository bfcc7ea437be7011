#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/stats/chart_request.h"
#include "app/stats/chart_series.h"
#include "shared/database.h"
#include "shared/list_entry_pattern.h"

// What every chart of one request shares: colours, range, day points, the running of a per-day
// statement and the finishing of a series.
namespace stillmoor::stats::chart {

inline constexpr std::array<std::string_view, 10> kPalette = {
    "#EF4444", "#EAB308", "#65A30D", "#3b82f6", "#8b5cf6", "#ec4899", "#bf3636", "#bb8f06", "#50820a", "#2f68c4",
};
inline constexpr std::string_view kLightGrid = "rgba(212, 212, 216, 1.0)";
inline constexpr std::string_view kDarkGrid = "rgba(66, 66, 71, 1.0)";
inline constexpr std::string_view kHighlightColor = "rgba(0, 0, 0, 0.0)";

// How a finished series looks.
struct Style {
    std::string label;
    std::string_view color;
    std::string_view fillColor;
    std::int64_t lineWidth = 0;
};

// The value a result row gives its day; absent skips the row.
using RowValue = std::function<std::optional<double>(const shared::SqlRow&)>;

// One result row of a per-day statement: the date of a row of the day, and the day's value.
struct DayValue {
    double date;
    double value;
};

// A statement's text and bound values.
struct ChartStatement {
    std::string sql;
    std::vector<shared::SqlValue> bindings;
};

class ChartFrame {
public:
    ChartFrame(const ChartContext& context, std::string_view chartOptions, std::string_view users, double rangeStart,
               double rangeEnd);

    const ChartContext& context() const { return context_; }
    std::string_view chartOptions() const { return chartOptions_; }
    // Background series: line colour and fill colour.
    std::string_view gridLine() const { return grid_[1]; }
    std::string_view gridFill() const { return grid_[0]; }

    // " WHERE (date >= ? AND date <= ?)" with both bounds bound, then the account filter of the
    // charts that filter by account.
    ChartStatement rangeStatement(std::string_view head, bool filterUsers) const;

    // A new series with one zero point per day of the range.
    Series newSeries() const;

    // Runs the per-day statement on `database` and merges its rows into the day points. A null
    // connection runs nothing and leaves the zeros; false when the statement failed, and the series
    // is then to be left out.
    bool fill(Series& series, const std::shared_ptr<shared::Database>& database, const ChartStatement& statement,
              const RowValue& value) const;

    // Puts each value, in order, on the point of the day its date falls in; a later value for the
    // same day replaces an earlier one, and a date on no day of the range changes nothing.
    static void merge(Series& series, std::span<const DayValue> values);

    // Styles the series and appends it to the answer.
    void finish(Series series, const Style& style);
    // Appends the series as it is.
    void append(Series series) { result_.push_back(std::move(series)); }

    const std::vector<Series>& result() const { return result_; }

private:
    const ChartContext& context_;
    std::string_view chartOptions_;
    std::string_view users_;
    std::array<std::string_view, 2> grid_;
    double rangeStart_;
    double rangeEnd_;
    std::vector<Series> result_;
};

// The request's bounds on the usage time line, each moved by the offset from GMT in force at its own
// instant; absent when either does not read as a finite number.
struct RequestRange {
    double start;
    double end;
};
std::optional<RequestRange> requestRange(std::string_view startDate, std::string_view endDate);

// Numeric column of a row; absent for NULL, text or a missing column.
std::optional<double> numberAt(const shared::SqlRow& row, std::size_t column);

// Minutes with two decimals from seconds, halves away from zero: 90 s give 1.5, 1 s gives 0.02.
double minutesRounded(double seconds);

void blockedTimeChart(ChartFrame& frame);
void blockedCountChart(ChartFrame& frame);

// The names the block `blockName` narrows a top list to, lower-cased: its website entries that name
// a whole host, or the bundle identifiers of its "app:" entries and the file names of its "file:"
// entries. One empty name, which only the empty name equals, when it gives none or does not exist.
std::vector<std::string> blockListNames(const ChartContext& context, std::string_view blockName, bool web);

// An application series' label: the file name of the bundle with that identifier, else the name.
std::string applicationLabel(const ChartContext& context, const std::string& name);

enum class TopChart { webTop5, webTop10, webSearch, appTop5, appTop10, appSearch };
void topChart(ChartFrame& frame, TopChart chart);

}  // namespace stillmoor::stats::chart
