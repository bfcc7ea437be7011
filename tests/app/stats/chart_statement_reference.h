#pragma once

#include <string>
#include <string_view>

#include "app/stats/chart_request.h"

namespace stillmoor::stats {

// The website and application top charts computed the plain way, one statement per listed name and
// one for the rest, each grouping its rows by day in SQL: the figures the charts must keep giving.
// Answers only the six top-chart names ("[]" otherwise).
std::string statementPerNameChart(const ChartContext& context, std::string_view chart, std::string_view chartOptions,
                                  std::string_view users, std::string_view startDate, std::string_view endDate);

}  // namespace stillmoor::stats
