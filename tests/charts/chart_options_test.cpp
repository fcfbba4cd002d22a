// The chart option: the golden texts for no candles and three, the moving averages, the list of
// periods, and texts that could break out of their strings.
#include "client/charts/chart_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using charts::BuildKlineChartOption;
using charts::ComputeMovingAverage;
using exchanges::KlineCandle;
using exchanges::KlineList;

// Everything after the x axis data; the same for every option.
constexpr const char* kTail =
    ",\"type\":\"category\"},\"yAxis\":{\"show\":true,\"scale\":true},"
    "\"legend\":{\"show\":true,\"data\":[\"日K\",\"MA5\",\"MA10\"]},"
    "\"dataZoom\":[{\"show\":true,\"type\":\"slider\",\"start\":0,\"end\":100,\"xAxisIndex\":0},"
    "{\"disabled\":false,\"type\":\"inside\",\"start\":0,\"end\":100,\"xAxisIndex\":0},"
    "{\"show\":false,\"type\":\"slider\",\"yAxisIndex\":0,\"start\":0,\"end\":100},"
    "{\"disabled\":true,\"type\":\"inside\",\"yAxisIndex\":0,\"start\":0,\"end\":100}],"
    "\"tooltip\":{\"show\":true,\"trigger\":\"axis\",\"axisPointer\":{\"type\":\"cross\"},\"formatter\":";

// Expected builds the whole golden option around four JSON arrays passed in ready-made: the candle
// series, the MA5 and MA10 lines, the title fixed to "btc" over "usdt", then the x axis dates,
// kTail and the formatter text, closed by "}}". Only the arrays change between tests.
std::string Expected(const std::string& candles, const std::string& ma5, const std::string& ma10,
                     const std::string& dates) {
    return "{\"series\":[{\"name\":\"日K\",\"type\":\"candlestick\",\"data\":" + candles +
           "},{\"name\":\"MA5\",\"type\":\"line\",\"data\":" + ma5 +
           ",\"smooth\":true,\"lineStyle\":{\"normal\":{\"opacity\":0.5}}},"
           "{\"name\":\"MA10\",\"type\":\"line\",\"data\":" +
           ma10 +
           ",\"smooth\":true,\"lineStyle\":{\"normal\":{\"opacity\":0.5}}}],"
           "\"title\":{\"show\":true,\"text\":\"btc\",\"subtext\":\"usdt\"},"
           "\"xAxis\":{\"show\":true,\"data\":" +
           dates + kTail + charts::ChartTooltipFormatter() + "}}";
}

TEST(ChartOption, GoldenWithoutCandles) {
    // With no candles every array is empty, but the series, title and legend are all still
    // written.
    EXPECT_EQ(BuildKlineChartOption({}, {"btc", "usdt"}), Expected("[]", "[]", "[]", "[]"));
}

TEST(ChartOption, GoldenWithThreeCandles) {
    const KlineList candles = {{"2018-6-07 10:15:00", 6500.1, 6505.4, 6490.3, 6510.2},
                               {"2018-6-07 10:30:00", 6505.4, 6499, 6495.5, 6512},
                               {"2018-6-07 10:45:00", 6499, 6520.25, 6498, 6521}};
    // Three candles are fewer than five, so both averages are only dashes. Each candle's four
    // numbers keep their given order and drop trailing zeros, as 6499 and 6512 show.
    EXPECT_EQ(BuildKlineChartOption(candles, {"btc", "usdt"}),
              Expected("[[6500.1,6505.4,6490.3,6510.2],[6505.4,6499,6495.5,6512],[6499,6520.25,6498,6521]]",
                       R"(["-","-","-"])", R"(["-","-","-"])",
                       R"(["2018-6-07 10:15:00","2018-6-07 10:30:00","2018-6-07 10:45:00"])"));
}

TEST(ChartOption, FormatterIsABareFunction) {
    const std::string option = BuildKlineChartOption({}, {"btc", "usdt"});
    // The formatter must be a function written straight after its key, not a quoted string that
    // still carries a "{jscode}" marker.
    EXPECT_EQ(option.find("{jscode}"), std::string::npos);
    EXPECT_NE(option.find("\"formatter\":function (params) {"), std::string::npos);
}

TEST(ChartOption, TextsStayInsideTheirStrings) {
    // A date or pair text with quotes, backslashes or line ends cannot end its string and add code.
    const KlineList candles = {{"a\"+alert(1)+\"\\\n", 1, 2, 0.5, 3}, {"{jscode}", 1, 2, 0.5, 3}};
    // The pair texts carry a quote and a backslash. The first date adds a newline, and the second
    // date is the marker text itself.
    const std::string option = BuildKlineChartOption(candles, {"b\"c", "u\\d"});
    EXPECT_NE(option.find(R"("data":["a\"+alert(1)+\"\\\n","{jscode}"])"), std::string::npos) << option;
    EXPECT_NE(option.find(R"("text":"b\"c","subtext":"u\\d")"), std::string::npos) << option;
}

TEST(ChartOption, NumbersHaveThirteenSignificantDigits) {
    // 1/3 gives thirteen threes, 6500.123456789012 keeps four digits before the point and nine
    // after, and 1e-9 is written in exponent form.
    EXPECT_EQ(charts::JoinJsonArray(std::vector<double>{1.0 / 3, 6500.123456789012, 1e-9, -0.5}),
              "[0.3333333333333,6500.123456789,1e-09,-0.5]");
    // An empty vector of either element type still gives "[]".
    EXPECT_EQ(charts::JoinJsonArray(std::vector<double>{}), "[]");
    EXPECT_EQ(charts::JoinJsonArray(std::vector<std::string>{}), "[]");
}

// Closes 1, 4, 9, 16, ... (the squares): every window has its own sum.
KlineList Squares(int n) {
    KlineList candles;
    // Only the third value is set: candle i gets i*i, so each window of closes has a distinct sum.
    for (int i = 1; i <= n; ++i) candles.push_back(KlineCandle{"", 0, double(i) * i, 0, 0});
    return candles;
}

std::string Dashes(int count) {
    std::string out;
    // A comma goes before every dash but the first, so Dashes(2) gives "-","-", with each dash
    // quoted.
    for (int i = 0; i < count; ++i) out += std::string(i ? "," : "") + "\"-\"";
    return out;
}

TEST(ComputeMovingAverage, FirstPeriodEntriesAreDashes) {
    struct Case {
        int n;
        int period;
        std::string expected;
    };
    // The first `period` entries are dashes even when that many closes exist. After them each
    // entry averages its own close and the period-1 before it. For n=12, period=10, 50.5 is
    // squares 2..11 (505) over 10.
    const Case cases[] = {
        {0, 5, "[]"},
        {0, 10, "[]"},
        {3, 5, "[" + Dashes(3) + "]"},
        {3, 10, "[" + Dashes(3) + "]"},
        {5, 5, "[" + Dashes(5) + "]"},  // five closes exist, still a dash
        {5, 10, "[" + Dashes(5) + "]"},
        {6, 5, "[" + Dashes(5) + ",18]"},  // candles 2..6: (4+9+16+25+36)/5
        {6, 10, "[" + Dashes(6) + "]"},
        {12, 5, "[" + Dashes(5) + ",18,27,38,51,66,83,102]"},
        {12, 10, "[" + Dashes(10) + ",50.5,64.5]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeMovingAverage(Squares(c.n), c.period), c.expected) << c.n << " x " << c.period;
}

TEST(ParseMovingAverageList, KeepsThePositivePieces) {
    struct Case {
        const char* list;
        std::vector<int> periods;
    };
    // Pieces split on '+'. Zero, negative and non-numeric pieces are dropped, order is kept, and
    // an empty list gives no periods.
    const Case cases[] = {
        {"5+10", {5, 10}}, {"5+0+a+10", {5, 10}}, {"", {}}, {"+", {}}, {"-3+5", {5}}, {"7", {7}},
    };
    for (const Case& c : cases) EXPECT_EQ(charts::ParseMovingAverageList(c.list), c.periods) << c.list;
}

TEST(SetChartLegend, ListsTheSeriesInOrder) {
    data::JsonTree options;
    charts::SetCandlestickSeries(options, Squares(12), "5+10");
    charts::SetChartLegend(options, true);
    // The legend lists the candle series first, then one MA name per period in the order of the
    // list.
    EXPECT_EQ(options.GetJsonText("legend.data"), R"(["日K","MA5","MA10"])");
    // Each average line has one entry per candle, dashes included, so 12 candles give 12 entries.
    EXPECT_EQ(options.GetLength("series[1].data"), 12);
    EXPECT_EQ(options.GetLength("series[2].data"), 12);
}

}  // namespace
