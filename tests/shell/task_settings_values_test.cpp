/*
 * Tests the helpers behind the task settings dialog. They turn box text into staged numbers, split
 * and check pair text, suggest a price range, spot a missing price, pick unit captions after
 * dialog events and find the first empty required box. Each test runs a table of inputs through a
 * helper, and SCOPED_TRACE names the input that fails. The helpers keep no shared state, so cases
 * run in any order. Only the caption tests feed one call's result into the next.
 */
#include "client/shell/task_settings_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "client/store/program_state.h"

namespace vantorel {
namespace {

// How a box's text becomes its staged value: as a number and as a whole number.
struct StageCase {
    // The box text exactly as typed, including spaces and full-width characters.
    const char* text;
    // Expected StageNumber result; text with no leading number stages as 0, and a number followed
    // by other text keeps the number.
    double number;
    // Expected StageWholeNumber result, truncated toward zero (2.9 gives 2, -1.5 gives -1) and
    // clamped to the int32 range, so 99999999999 gives 2147483647.
    int32_t whole;
};

TEST(TaskSettingsStaging, TextBecomesNumberAndWholeNumber) {
    const StageCase cases[] = {
        {"0.5", 0.5, 0},
        {"2.9", 2.9, 2},
        {"-1.5", -1.5, -1},
        {"abc", 0, 0},
        {" ", 0, 0},
        {"", 0, 0},
        {"８．５", 8.5, 8},       // full-width digits and point
        {"3.5e-06", 3.5e-06, 0},  // the exponent form "%.13g" shows
        {"1e3", 1000, 1000},
        {"99999999999", 99999999999.0, 2147483647},  // beyond 32 bits: clamped
        {"-99999999999", -99999999999.0, -2147483647 - 1},
        {" 12abc", 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // EXPECT_DOUBLE_EQ allows a few units of rounding, so a value parsed from text such as
        // 3.5e-06 need not match bit for bit.
        EXPECT_DOUBLE_EQ(StageNumber(c.text), c.number);
        EXPECT_EQ(StageWholeNumber(c.text), c.whole);
    }
}

TEST(TaskSettingsStaging, PairTexts) {
    struct Case {
        const char* text;
        bool splits;    // exactly two parts at "_"
        bool accepted;  // two non-empty parts of ASCII letters and digits
    };
    const Case cases[] = {
        {"btc_usdt", true, true},   {"BTC_usdt", true, true},   {"1inch_usdt", true, true},
        {"btcusdt", false, false},  {"a_b_c", false, false},    {"_usdt", true, false},
        {"btc_", true, false},      {"_", true, false},         {"", false, false},
        {"btc _usdt", true, false}, {"bt'c_usdt", true, false}, {"比特币_usdt", true, false},
        {"btc-usdt", false, false}, {"btc_usdt ", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A text can split yet be refused: "_usdt" splits into an empty base and "usdt", as the
        // check after the loop shows.
        EXPECT_EQ(SplitPairText(c.text).has_value(), c.splits);
        EXPECT_EQ(ParsePairText(c.text).has_value(), c.accepted);
    }
    // Parsing keeps the letter case as typed; "BTC" is not lowered.
    EXPECT_EQ(*ParsePairText("BTC_usdt"), (TradingPair{"BTC", "usdt"}));
    EXPECT_EQ(*SplitPairText("_usdt"), (TradingPair{"", "usdt"}));
}

TEST(TaskSettingsSuggestion, RangeFromAPrice) {
    struct Case {
        double price;
        const char* last;
        const char* lower;
        const char* upper;
    };
    // The lower bound is half the price and the upper bound 1.2 times it: 8.5 gives 4.25 and 10.2,
    // and 0.1 gives 0.05 and 0.12. A zero price gives "0" for all three texts.
    const Case cases[] = {
        {8.5, "8.5", "4.25", "10.2"},
        {0.1, "0.1", "0.05", "0.12"},
        {0, "0", "0", "0"},
    };
    for (const Case& c : cases) {
        const SuggestedRange range = SuggestRange(c.price);
        EXPECT_EQ(range.last_price, c.last) << c.price;
        EXPECT_EQ(range.lower_bound, c.lower) << c.price;
        EXPECT_EQ(range.upper_bound, c.upper) << c.price;
    }
}

TEST(TaskSettingsSuggestion, MissingPrice) {
    EXPECT_TRUE(PriceIsMissing(0));
    // The cut-off magnitude lies between 1e-7 and 1.1e-7. Values of ±1e-7 count as missing and
    // 1.1e-7 does not. NaN counts as missing; a real negative price does not.
    EXPECT_TRUE(PriceIsMissing(0.0000001));
    EXPECT_TRUE(PriceIsMissing(-0.0000001));
    EXPECT_TRUE(PriceIsMissing(std::nan("")));
    EXPECT_FALSE(PriceIsMissing(0.00000011));
    EXPECT_FALSE(PriceIsMissing(-5));
}

// The captions after one event, for every exchange, from the start captions.
TEST(TaskSettingsUnitCaptions, ExchangeByEvent) {
    // Every case starts from the start captions, so an event for one side leaves the other side's
    // caption at its start text.
    const UnitCaptions start{kBuyUnitStartCaption, kSellUnitStartCaption};
    struct Case {
        const char* exchange;
        UnitCaptionEvent event;
        const char* buy_type;
        const char* sell_type;
        const char* buy;
        const char* sell;
    };
    using E = UnitCaptionEvent;
    // An empty exchange name leaves both captions at their start texts for each event tested, and
    // so does an unknown name on opening.
    const Case cases[] = {
        // Opening.
        {"火币网", E::Opening, "市价", "市价", "每次买入（元）", "每次卖出（元）"},
        {"火币网", E::Opening, "限价", "限价", "每次买入（数）", "每次卖出（数）"},
        {"火币网", E::Opening, "限价", "市价", "每次买入（数）", "每次卖出（元）"},
        {"币安网", E::Opening, "市价", "市价", "每次买入（元）", "每次卖出（数）"},
        {"FCoin网", E::Opening, "限价", "市价", "每次买入（数）", "每次卖出（数）"},
        {"OKEX网", E::Opening, "市价", "限价", "每次买入（元）", "每次卖出（数）"},
        {"", E::Opening, "限价", "限价", kBuyUnitStartCaption, kSellUnitStartCaption},
        {"某交易所", E::Opening, "限价", "限价", kBuyUnitStartCaption, kSellUnitStartCaption},
        // A buy price type chosen: only the buy caption follows it.
        {"火币网", E::BuyPriceTypeSelected, "限价", "市价", "每次买入（数）", kSellUnitStartCaption},
        {"币安网", E::BuyPriceTypeSelected, "限价", "市价", "每次买入（数）", kSellUnitStartCaption},
        {"币安网", E::BuyPriceTypeSelected, "市价", "限价", "每次买入（元）", kSellUnitStartCaption},
        {"OKEX网", E::BuyPriceTypeSelected, "市价", "市价", "每次买入（元）", kSellUnitStartCaption},
        {"", E::BuyPriceTypeSelected, "限价", "限价", kBuyUnitStartCaption, kSellUnitStartCaption},
        // A sell price type chosen: "（数）" whatever the item.
        {"火币网", E::SellPriceTypeSelected, "市价", "市价", kBuyUnitStartCaption, "每次卖出（数）"},
        {"FCoin网", E::SellPriceTypeSelected, "限价", "限价", kBuyUnitStartCaption, "每次卖出（数）"},
        {"", E::SellPriceTypeSelected, "市价", "市价", kBuyUnitStartCaption, kSellUnitStartCaption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exchange) + " " + std::to_string(static_cast<int>(c.event)) + " " +
                     c.buy_type + " " + c.sell_type);
        // NextUnitCaptions returns new captions and leaves `start` unchanged, so the cases do not
        // affect one another.
        const UnitCaptions next = NextUnitCaptions(start, c.exchange, c.event, c.buy_type, c.sell_type);
        EXPECT_EQ(next.buy, c.buy);
        EXPECT_EQ(next.sell, c.sell);
    }
}

// Chains two events: opening sets both captions, then choosing a sell price type changes only the
// sell caption and keeps the buy caption from the opening.
TEST(TaskSettingsUnitCaptions, HuobiOpeningThenSellChosen) {
    UnitCaptions c{kBuyUnitStartCaption, kSellUnitStartCaption};
    c = NextUnitCaptions(c, kHuobiName, UnitCaptionEvent::Opening, "市价", "市价");
    EXPECT_EQ(c.sell, "每次卖出（元）");
    c = NextUnitCaptions(c, kHuobiName, UnitCaptionEvent::SellPriceTypeSelected, "市价", "市价");
    EXPECT_EQ(c.sell, "每次卖出（数）");
    EXPECT_EQ(c.buy, "每次买入（元）");
}

// Emptying each box in turn names that box; with two empty, the first in the check's order wins.
TEST(TaskSettingsEmptiness, FirstEmptyBoxInOrder) {
    std::map<std::string, std::string> texts;
    // Every required box gets text first, so the check starts out finding nothing empty.
    for (const char* name : kRequiredEditBoxes) texts[name] = "1";
    // map::at throws for an unknown name, so FirstEmptyEditBox may only ask for boxes listed in
    // kRequiredEditBoxes.
    auto text_of = [&](const char* name) { return texts.at(name); };
    EXPECT_EQ(FirstEmptyEditBox(text_of), nullptr);

    std::set<std::string> names;
    for (const char* name : kRequiredEditBoxes) {
        SCOPED_TRACE(name);
        names.insert(name);
        texts[name] = "";
        EXPECT_STREQ(FirstEmptyEditBox(text_of), name);
        // Only text of length zero counts as empty; a single space already counts as filled.
        texts[name] = " ";  // a blank is text
        EXPECT_EQ(FirstEmptyEditBox(text_of), nullptr);
        texts[name] = "1";
    }
    // The set catches repeated names: the list must hold 19 distinct boxes.
    EXPECT_EQ(names.size(), 19u) << "19 distinct boxes";

    texts[kMultipleBuyCountBoxName] = "";
    texts[kChangeValueBoxName] = "";
    // With both empty, the change-value box is reported, so it comes before the multiple-buy-count
    // box in the check's order. Emptying the pair box then makes it the answer, so the pair box
    // comes before both.
    EXPECT_STREQ(FirstEmptyEditBox(text_of), kChangeValueBoxName);
    texts[kPairBoxName] = "";
    EXPECT_STREQ(FirstEmptyEditBox(text_of), kPairBoxName);
}

}  // namespace
}  // namespace vantorel
