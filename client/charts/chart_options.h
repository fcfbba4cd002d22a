// The chart option: the candlestick series with its moving-average lines, title, axes, legend,
// zoom controls and tooltip, built key by key in a data::JsonTree and turned into the script
// object literal the page's setOption takes.
//
// Keys stand in the order in which they are first set. The tooltip's formatter is a script
// function, so the finished text is no longer JSON: the tree holds the placeholder "{jscode}",
// which is replaced together with its quotes by the function after the tree is printed. Texts
// (dates, names) are escaped as JSON strings, so nothing in them can end a string early.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/data/json_tree.h"
#include "client/exchanges/klines.h"
#include "client/store/task_record.h"

namespace charts {

// The moving averages the chart draws.
inline constexpr const char* kMovingAverageList = "5+10";

// JSON array of strings: ["a","b"]; "[]" for none.
std::string JoinJsonArray(const std::vector<std::string>& texts);
// JSON array of numbers, each with 13 significant digits; a value that is not finite is null.
std::string JoinJsonArray(const std::vector<double>& numbers);

// The periods of a list such as "5+10": the pieces between "+" read as integers (leading-number
// rule), those not above 0 left out.
std::vector<int> ParseMovingAverageList(std::string_view list);

// JSON array with one entry per candle: the mean close of the `period` candles ending at that
// candle, or "-" for the first `period` candles (including the one where `period` closes exist).
std::string ComputeMovingAverage(const exchanges::KlineList& candles, int period);

// Appends the candlestick series "日K" ([open, close, low, high] per candle) and one line series
// "MA<N>" per period of `maList` to options' "series".
void SetCandlestickSeries(data::JsonTree& options, const exchanges::KlineList& candles,
                          std::string_view maList);
void SetChartTitle(data::JsonTree& options, bool show, std::string_view text, std::string_view subtext);
// `data` is a JSON array text (JoinJsonArray of the dates).
void SetChartXAxis(data::JsonTree& options, bool show, std::string_view data);
void SetChartYAxis(data::JsonTree& options, bool show, bool scale);
// The legend lists the names of the series already in the tree, in their order.
void SetChartLegend(data::JsonTree& options, bool show);
// Four zoom controls: a slider and mouse zoom for the x axis, then for the y axis.
void SetChartDataZoom(data::JsonTree& options, bool xSliderShown, bool ySliderShown);
void SetChartTooltip(data::JsonTree& options, bool show, std::string_view axisPointerType);

// The tooltip's formatter: a script function listing each point under the axis pointer.
std::string ChartTooltipFormatter();

// The whole option of one refresh, built in a fresh tree: candles and moving averages, the pair as
// title (coin) and subtitle (quote), dates on the x axis, and the formatter in place.
std::string BuildKlineChartOption(const exchanges::KlineList& candles, const vantorel::TradingPair& pair);

}  // namespace charts
