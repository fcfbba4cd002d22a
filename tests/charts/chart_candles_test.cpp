// The candles the chart draws: a candle with a price that is not finite and above 0, or whose low
// and high do not bound its open and close, is left out, and so is one with a price more than a
// million times off the median close; of the rest only the newest, as many as were asked for.
#include "client/charts/chart_candles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using exchanges::KlineCandle;
using exchanges::KlineList;

TEST(IsDrawableCandle, PricesFiniteAndAboveZeroWithLowAndHighAroundOpenAndClose) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // What the reader makes of "1e400": the largest double.
    const double beyond = std::numeric_limits<double>::max();
    struct Row {
        const char* what;
        double open, close, low, high;
        bool drawable;
    };
    const Row rows[] = {
        {"rising", 100, 101, 99, 102, true},
        {"falling", 101, 100, 99, 102, true},
        {"flat, low and high on open and close", 100, 100, 100, 100, true},
        {"tiny prices", 1e-8, 2e-8, 1e-8, 3e-8, true},
        {"open NaN", nan, 101, 99, 102, false},
        {"close infinite", 100, inf, 99, inf, false},
        {"low minus infinity", 100, 101, -inf, 102, false},
        {"high 1e400", 100, 101, 99, beyond, false},
        {"negative open", -100, 101, -101, 102, false},
        {"low 0 (\"abc\" or a missing member)", 100, 101, 0, 102, false},
        {"close 1e300 above its high", 100, 1e300, 99, 102, false},
        {"low above open", 100, 101, 100.5, 102, false},
        {"low above close", 101, 100, 100.5, 102, false},
        {"high below open", 101, 100, 99, 100.5, false},
        {"high below close", 100, 101, 99, 100.5, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(charts::IsDrawableCandle({"2018-6-07 10:15:00", r.open, r.close, r.low, r.high}),
                  r.drawable)
            << r.what;
}

TEST(KeepDrawableCandles, LeavesOutTheUndrawableThenKeepsTheNewestAsked) {
    KlineList candles;
    for (int i = 0; i < 10000; ++i) {
        const double p = 1000 + i;
        candles.push_back({std::to_string(i), p, p + 0.5, p - 1, p + 1});
    }
    // Among the newest: two that cannot be drawn.
    candles[9990].close = std::nan("");
    candles[9995].low = -1;
    KlineList kept = candles;
    EXPECT_EQ(charts::KeepDrawableCandles(kept, 145), 2u);
    ASSERT_EQ(kept.size(), 145u);
    // The newest 145 drawable ones, oldest first.
    EXPECT_EQ(kept.front().date, "9853");
    EXPECT_EQ(kept.back().date, "9999");
    for (const KlineCandle& c : kept) EXPECT_TRUE(charts::IsDrawableCandle(c)) << c.date;

    KlineList few(candles.begin(), candles.begin() + 5);
    EXPECT_EQ(charts::KeepDrawableCandles(few, 145), 0u);
    EXPECT_EQ(few.size(), 5u);
    KlineList all = candles;
    EXPECT_EQ(charts::KeepDrawableCandles(all, 0), 2u);  // no limit
    EXPECT_EQ(all.size(), 9998u);
}

TEST(KeepDrawableCandles, LeavesOutPricesMoreThanAMillionTimesOffTheMedianClose) {
    // Ten candles around `base`, one of them (the fifth) replaced by `odd`, in an answer.
    const auto answer = [](double base, KlineCandle odd) {
        KlineList list;
        for (int i = 0; i < 10; ++i) {
            const double p = base * (1 + 0.01 * i);
            list.push_back({std::to_string(i), p, p * 1.001, p * 0.999, p * 1.002});
        }
        odd.date = "odd";
        list[4] = odd;
        return list;
    };
    const auto whole = [](double p) { return KlineCandle{"", p, p, p, p}; };
    struct Row {
        const char* what;
        double base;
        KlineCandle odd;
        bool kept;
    };
    const Row rows[] = {
        {"a whole candle of 1e300 among prices of 1000", 1000, whole(1e300), false},
        {"a whole candle of 1e-300 among prices of 1000", 1000, whole(1e-300), false},
        {"a high of two million times the median", 1000, {"", 1000, 1000, 1000, 1000 * 2e6}, false},
        {"a low of a two-millionth of the median", 1000, {"", 1000, 1000, 1000 / 2e6, 1000}, false},
        {"a high of half a million times the median", 1000, {"", 1000, 1000, 1000, 1000 * 5e5}, true},
        {"a low of a half-millionth of the median", 1000, {"", 1000, 1000, 1000 / 5e5, 1000}, true},
        {"a coin priced in satoshis, one candle ten times up", 1e-8, whole(1e-7), true},
        {"prices of 1e300 all through", 1e300, whole(1.5e300), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KlineList candles = answer(r.base, r.odd);
        EXPECT_EQ(charts::KeepDrawableCandles(candles, 145), r.kept ? 0u : 1u);
        EXPECT_EQ(candles.size(), r.kept ? 10u : 9u);
        EXPECT_EQ(std::count_if(candles.begin(), candles.end(),
                                [](const KlineCandle& c) { return c.date == "odd"; }),
                  r.kept ? 1 : 0);
    }

    // Counted with the undrawable ones; the median is that of the drawable closes, so a flood of
    // zero candles does not move it.
    KlineList mixed = answer(1000, whole(1e300));
    for (int i = 0; i < 20; ++i) mixed.push_back({"zero", 0, 0, 0, 0});
    EXPECT_EQ(charts::KeepDrawableCandles(mixed, 145), 21u);
    EXPECT_EQ(mixed.size(), 9u);
    // A single candle is its own median.
    KlineList one = {whole(1e300)};
    EXPECT_EQ(charts::KeepDrawableCandles(one, 145), 0u);
}

}  // namespace
