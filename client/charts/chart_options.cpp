/*
 * Builds the ECharts option text for the candle chart. A JSON tree is filled through path-based
 * setters: a candlestick series and one line series per moving average, then the title, axes,
 * legend, zoom and tooltip. The tree is then printed, and the tooltip's placeholder string is
 * swapped for a raw JavaScript function.
 */
#include "client/charts/chart_options.h"

#include <cmath>

#include "client/data/json_value.h"
#include "platform/number_text.h"

namespace charts {
namespace {

// The placeholder as printed JSON shows it, quotes included, so replacing it also removes the
// quotes and leaves a bare function.
constexpr std::string_view kFormatterPlaceholder = "\"{jscode}\"";

// JSON has no NaN or infinity, so those values are written as null.
std::string NumberText(double value) { return std::isfinite(value) ? platform::FormatDouble(value) : "null"; }

// "series[2]": the path of the element just appended to the array at `array`.
std::string LastElement(const data::JsonTree& tree, const std::string& array) {
    // The array must not be empty; it is called right after a Push. A length of 3 gives
    // "series[2]".
    return array + "[" + std::to_string(tree.GetLength(array) - 1) + "]";
}

// SetValue's argument position picks the kind written: first raw JSON, then text, then number,
// then bool; the other slots are left empty.
void SetText(data::JsonTree& tree, const std::string& path, std::string_view text) {
    tree.SetValue(path, std::nullopt, text);
}
void SetNumber(data::JsonTree& tree, const std::string& path, double number) {
    tree.SetValue(path, std::nullopt, std::nullopt, number);
}
void SetBool(data::JsonTree& tree, const std::string& path, bool value) {
    tree.SetValue(path, std::nullopt, std::nullopt, std::nullopt, value);
}
void SetRaw(data::JsonTree& tree, const std::string& path, std::string_view raw) { tree.SetValue(path, raw); }

}  // namespace

// Each text is quoted through AppendQuoted; an empty list gives "[]".
std::string JoinJsonArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        data::AppendQuoted(out, texts[i]);
    }
    return out + "]";
}

std::string JoinJsonArray(const std::vector<double>& numbers) {
    std::string out = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ',';
        out += NumberText(numbers[i]);
    }
    return out + "]";
}

// Splits on '+' and keeps each part whose leading number is positive, so "5+10" gives {5, 10}.
// Because the loop runs while start <= size, an empty list or a trailing '+' still yields one
// final empty part.
std::vector<int> ParseMovingAverageList(std::string_view list) {
    std::vector<int> periods;
    size_t start = 0;
    while (start <= list.size()) {
        size_t plus = list.find('+', start);
        if (plus == std::string_view::npos) plus = list.size();
        const int32_t period = platform::ParseLeadingInt32(list.substr(start, plus - start));
        if (period > 0) periods.push_back(period);
        start = plus + 1;
    }
    return periods;
}

std::string ComputeMovingAverage(const exchanges::KlineList& candles, int period) {
    const size_t n = candles.size();
    // The first min(n, period) points are dashes, and each point from index `period` on averages
    // the closes at itself and the period-1 points before it. For period 3 and 5 candles this
    // gives ["-","-","-",avg(1..3),avg(2..4)]. A period below 1 makes every point a dash, so the
    // loop never divides by it.
    const size_t dashes = period < 1 ? n : std::min(n, static_cast<size_t>(period));
    std::vector<double> averages;
    for (size_t i = dashes; i < n; ++i) {
        double sum = 0;
        for (size_t k = i + 1 - static_cast<size_t>(period); k <= i; ++k) sum += candles[k].close;
        averages.push_back(sum / period);
    }
    const std::string dash_array = JoinJsonArray(std::vector<std::string>(dashes, "-"));
    if (averages.empty()) return dash_array;
    const std::string average_array = JoinJsonArray(averages);
    if (dashes == 0) return average_array;
    // Joins the two arrays by dropping the dash array's closing bracket and the average array's
    // opening one, so ["-","-"] and [1,2] become ["-","-",1,2].
    return dash_array.substr(0, dash_array.size() - 1) + "," + average_array.substr(1);
}

void SetCandlestickSeries(data::JsonTree& options, const exchanges::KlineList& candles,
                          std::string_view maList) {
    const std::vector<int> periods = ParseMovingAverageList(maList);
    data::JsonTree candle_data;
    // Starts from an empty array at the root path ""; each candle is pushed as [open, close, low,
    // high].
    candle_data.Parse("[]");
    for (const exchanges::KlineCandle& c : candles)
        candle_data.Push("", JoinJsonArray(std::vector<double>{c.open, c.close, c.low, c.high}));

    // Each series is appended as an empty object and then filled through its index path. The
    // candlestick comes first, so the moving-average lines follow it in order.
    options.Push("series", "{}");
    const std::string candle_series = LastElement(options, "series");
    SetText(options, candle_series + ".name", "日K");
    SetText(options, candle_series + ".type", "candlestick");
    SetRaw(options, candle_series + ".data", candle_data.ToText());

    for (const int period : periods) {
        options.Push("series", "{}");
        const std::string line = LastElement(options, "series");
        SetText(options, line + ".name", "MA" + std::to_string(period));
        SetText(options, line + ".type", "line");
        SetRaw(options, line + ".data", ComputeMovingAverage(candles, period));
        SetBool(options, line + ".smooth", true);
        SetNumber(options, line + ".lineStyle.normal.opacity", 0.5);
    }
}

void SetChartTitle(data::JsonTree& options, bool show, std::string_view text, std::string_view subtext) {
    SetBool(options, "title.show", show);
    SetText(options, "title.text", text);
    SetText(options, "title.subtext", subtext);
}

void SetChartXAxis(data::JsonTree& options, bool show, std::string_view data) {
    SetBool(options, "xAxis.show", show);
    SetRaw(options, "xAxis.data", data);
    SetText(options, "xAxis.type", "category");
}

void SetChartYAxis(data::JsonTree& options, bool show, bool scale) {
    SetBool(options, "yAxis.show", show);
    SetBool(options, "yAxis.scale", scale);
}

void SetChartLegend(data::JsonTree& options, bool show) {
    SetBool(options, "legend.show", show);
    std::vector<std::string> names;
    // The names are read back from the series already set, so the legend lists exactly those
    // series, in their order.
    const int32_t count = options.GetLength("series");
    for (int32_t i = 0; i < count; ++i)
        names.push_back(options.GetString("series[" + std::to_string(i) + "].name"));
    SetRaw(options, "legend.data", JoinJsonArray(names));
}

void SetChartDataZoom(data::JsonTree& options, bool xSliderShown, bool ySliderShown) {
    // Starts dataZoom as an empty array for the four entries pushed below.
    SetRaw(options, "dataZoom", "[]");
    const auto entry = [&](const char* flag, bool flagValue, const char* type, const char* axis) {
        options.Push("dataZoom", "{}");
        const std::string zoom = LastElement(options, "dataZoom");
        SetBool(options, zoom + "." + flag, flagValue);
        SetText(options, zoom + ".type", type);
        // The x entries name their axis after start and end, the y entries before them.
        if (std::string_view(axis) == "yAxisIndex") SetNumber(options, zoom + "." + axis, 0);
        SetNumber(options, zoom + ".start", 0);
        SetNumber(options, zoom + ".end", 100);
        if (std::string_view(axis) == "xAxisIndex") SetNumber(options, zoom + "." + axis, 0);
    };
    // Each axis gets a slider entry, shown when its flag is set, and an inside entry, disabled
    // when the flag is clear. So either both are active or neither is.
    entry("show", xSliderShown, "slider", "xAxisIndex");
    entry("disabled", !xSliderShown, "inside", "xAxisIndex");
    entry("show", ySliderShown, "slider", "yAxisIndex");
    entry("disabled", !ySliderShown, "inside", "yAxisIndex");
}

void SetChartTooltip(data::JsonTree& options, bool show, std::string_view axisPointerType) {
    SetBool(options, "tooltip.show", show);
    SetText(options, "tooltip.trigger", "axis");
    SetText(options, "tooltip.axisPointer.type", axisPointerType);
}

// The function uses CRLF line breaks and is spliced verbatim into the option text, so it must stay
// valid JavaScript.
std::string ChartTooltipFormatter() {
    // A candle's value is [category index, open, close, low, high]; a line point's is its number.
    return "function (params) {\r\n"
           "\tvar res = '';\r\n"
           "\tfor (var i = 0; i < params.length; i++) {\r\n"
           "\t\tvar p = params[i];\r\n"
           "\t\tif (typeof p.value === 'object') {\r\n"
           "\t\t\tres += p.name + \"<br><span style='color:\" + p.color + \"'>█</span> \" + p.seriesName + "
           "'：'\r\n"
           "\t\t\t\t+ '<br>  - 开盘：' + p.value[1] + '<br>  - 收盘：' + p.value[2]\r\n"
           "\t\t\t\t+ '<br>  - 最低：' + p.value[3] + '<br>  - 最高：' + p.value[4] + '<br>';\r\n"
           "\t\t} else {\r\n"
           "\t\t\tres += \"<span style='color:\" + p.color + \"'>█</span> \" + p.seriesName + '：' + p.value "
           "+ '<br>';\r\n"
           "\t\t}\r\n"
           "\t}\r\n"
           "\treturn res;\r\n"
           "}";
}

std::string BuildKlineChartOption(const exchanges::KlineList& candles, const vantorel::TradingPair& pair) {
    data::JsonTree options;
    options.Parse("{}");
    std::vector<std::string> dates;
    dates.reserve(candles.size());
    for (const exchanges::KlineCandle& c : candles) dates.push_back(c.date);

    // The series go in before the legend, because SetChartLegend reads their names.
    SetCandlestickSeries(options, candles, kMovingAverageList);
    SetChartTitle(options, true, pair.coin, pair.quote);
    SetChartXAxis(options, true, JoinJsonArray(dates));
    SetChartYAxis(options, true, true);
    SetChartLegend(options, true);
    SetChartDataZoom(options, true, false);
    SetChartTooltip(options, true, "cross");
    // JSON cannot carry a function, so a text placeholder goes in here and is replaced in the
    // printed text below.
    SetText(options, "tooltip.formatter", "{jscode}");

    std::string text = options.ToText();
    // Only the formatter's own placeholder, the last one printed: a date that happens to read
    // "{jscode}" stays a date.
    const size_t at = text.rfind(kFormatterPlaceholder);
    // If no placeholder is found, the text is returned as printed, without a formatter.
    if (at != std::string::npos) text.replace(at, kFormatterPlaceholder.size(), ChartTooltipFormatter());
    return text;
}

}  // namespace charts
