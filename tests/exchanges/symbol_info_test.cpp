// Symbol precisions: decimals from step texts, the three symbol-list readers, the embedded OKEX
// table and the lookup order placement makes.
#include "client/exchanges/symbol_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/exchanges/binance.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/store/program_state.h"
#include "platform/message_box.h"

namespace {

using exchanges::DecimalsOfStep;
using exchanges::FindPairPrecision;
using exchanges::PairPrecision;

// Each test starts with the exchange state reset and no recorded message boxes, so a symbol list,
// OKEX table or box left by one test cannot meet another test's expectations; the state is reset
// again afterwards.
class SymbolInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        exchanges::ResetExchangeState();
        platform::ClearRecordedMessageBoxes();
    }
    void TearDown() override { exchanges::ResetExchangeState(); }
};

// Trailing zeros are dropped before counting, so "0.00100000" counts as "0.001", which is 3. The
// exponent form "1e-8" gives 8. Empty and non-numeric steps give 0.
TEST(DecimalsOfStep, CountsTheDecimalsWithoutTrailingZeros) {
    struct Case {
        const char* step;
        int decimals;
    };
    const Case cases[] = {
        {"0.01000000", 2}, {"0.05", 2}, {"1.00000000", 0}, {"25", 0},   {"0.00000100", 6}, {"0.00000001", 8},
        {"0.1", 1},        {"10", 0},   {"0.00100000", 3}, {"1e-8", 8}, {"", 0},           {"abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DecimalsOfStep(c.step), c.decimals) << c.step;
}

TEST_F(SymbolInfoTest, HuobiListGivesEachPairItsDecimals) {
    // Pairs are keyed as lowercase base, underscore, quote, built from base-currency and
    // quote-currency. PairPrecision holds the price precision first and the amount precision
    // second. A status other than "ok", or empty text, gives no list at all.
    const auto list = exchanges::ReadSymbolsHuobi(
        R"({"status":"ok","data":[{"base-currency":"btc","quote-currency":"usdt","price-precision":2,"amount-precision":4,"symbol":"btcusdt"},)"
        R"({"base-currency":"eth","quote-currency":"btc","price-precision":6,"amount-precision":3,"symbol":"ethbtc"}]})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->exchange, vantorel::kHuobiName);
    EXPECT_EQ(list->pairs.at("btc_usdt"), (PairPrecision{2, 4}));
    EXPECT_EQ(list->pairs.at("eth_btc"), (PairPrecision{6, 3}));
    EXPECT_FALSE(exchanges::ReadSymbolsHuobi(
        R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol","data":null})"));
    EXPECT_FALSE(exchanges::ReadSymbolsHuobi(""));
}

TEST_F(SymbolInfoTest, BinanceFiltersAreFoundByTheirType) {
    // The decimals are those of tickSize and stepSize (minPrice and minQty say nothing of them);
    // LOT_SIZE may stand behind PERCENT_PRICE.
    const auto list = exchanges::ReadSymbolsBinance(
        R"({"timezone":"UTC","symbols":[)"
        R"({"symbol":"BTCUSDT","status":"TRADING","filters":[{"filterType":"PRICE_FILTER","minPrice":"0.10000000","tickSize":"0.01000000"},)"
        R"({"filterType":"PERCENT_PRICE","multiplierUp":"5","multiplierDown":"0.2"},)"
        R"({"filterType":"LOT_SIZE","minQty":"0.10000000","stepSize":"0.00100000"}]},)"
        R"({"symbol":"XRPBTC","filters":[{"filterType":"PRICE_FILTER","minPrice":"0.00000000","tickSize":"0.00000001"},)"
        R"({"filterType":"LOT_SIZE","minQty":"1.00000000","stepSize":"1.00000000"}]}]})");
    ASSERT_TRUE(list);
    // tickSize "0.01000000" gives 2 and stepSize "0.00100000" gives 3, although PERCENT_PRICE sits
    // between the two filters. For XRPBTC, "0.00000001" gives 8 and "1.00000000" gives 0. Keys are
    // the symbol in lowercase, and an error object without symbols gives no list.
    EXPECT_EQ(list->pairs.at("btcusdt"), (PairPrecision{2, 3}));
    EXPECT_EQ(list->pairs.at("xrpbtc"), (PairPrecision{8, 0}));
    EXPECT_FALSE(exchanges::ReadSymbolsBinance(R"({"code":-1003,"msg":"Too many requests."})"));
}

TEST_F(SymbolInfoTest, FcoinNamesAreReadAsTexts) {
    // The key is the name exactly as sent. The second entry has no currency fields and is still
    // read, so the name and the two decimal counts are enough.
    const auto list = exchanges::ReadSymbolsFcoin(
        R"({"status":0,"data":[{"name":"btcusdt","base_currency":"btc","quote_currency":"usdt","price_decimal":2,"amount_decimal":4},)"
        R"({"name":"ftusdt","price_decimal":6,"amount_decimal":2}]})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->pairs.at("btcusdt"), (PairPrecision{2, 4}));
    EXPECT_EQ(list->pairs.at("ftusdt"), (PairPrecision{6, 2}));
}

TEST_F(SymbolInfoTest, EmbeddedOkexTableLoadsItsRows) {
    // The loader returns how many rows it read, and the records keep the table's order. Each
    // record holds the pair, then the minimum size text, then the step text. Loading this table
    // must show no message box.
    EXPECT_EQ(exchanges::LoadOkexSymbolTable(exchanges::kOkexSymbolTable), 7);
    const auto records = exchanges::OkexPrecisions();
    ASSERT_EQ(records->size(), 7u);
    EXPECT_EQ(records->front(), (exchanges::OkexSymbolRecord{"bch_btc", "0.001", "0.00000001"}));
    EXPECT_EQ(records->at(5), (exchanges::OkexSymbolRecord{"btc_usdt", "0.001", "0.00000001"}));
    EXPECT_EQ(records->back(), (exchanges::OkexSymbolRecord{"ont_usdt", "1", "0.001"}));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(SymbolInfoTest, OkexTableWithoutRowsKeepsTheListAndSaysSo) {
    exchanges::LoadOkexSymbolTable(exchanges::kOkexSymbolTable);
    // A text with no rows returns 0, leaves the seven records loaded before in place, and shows
    // exactly one box with the Stop icon; its text and title are checked verbatim.
    EXPECT_EQ(exchanges::LoadOkexSymbolTable("no rows here\r\n"), 0);
    EXPECT_EQ(exchanges::OkexPrecisions()->size(), 7u);
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "匹配失败，请检检查正则语句是否有误，数量：0");
    EXPECT_EQ(boxes[0].title, "信息：");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Stop);
}

TEST_F(SymbolInfoTest, LookupUsesTheListOfTheLinkedExchangeOnly) {
    // The cache holds one list, here FCoin's, and it answers only for that exchange. OKEX pairs
    // come from the table instead. Coin names match in either case. For OKEX, a pair that is
    // missing from the table, or whose minimum size has no decimals, falls back to 3.
    exchanges::SetSymbolInfoCache(*exchanges::ReadSymbolsFcoin(
        R"({"status":0,"data":[{"name":"btcusdt","price_decimal":2,"amount_decimal":4}]})"));
    exchanges::LoadOkexSymbolTable(exchanges::kOkexSymbolTable);
    struct Case {
        const char* exchange;
        vantorel::TradingPair pair;
        std::optional<PairPrecision> precision;
    };
    const Case cases[] = {
        {vantorel::kFcoinName, {"btc", "usdt"}, PairPrecision{2, 4}},
        {vantorel::kFcoinName, {"BTC", "USDT"}, PairPrecision{2, 4}},
        {vantorel::kFcoinName, {"eth", "usdt"}, std::nullopt},    // not listed
        {vantorel::kBinanceName, {"btc", "usdt"}, std::nullopt},  // the list is FCoin's
        {vantorel::kHuobiName, {"btc", "usdt"}, std::nullopt},
        {"", {"btc", "usdt"}, std::nullopt},
        {vantorel::kOkexName, {"btc", "usdt"}, PairPrecision{8, 3}},
        {vantorel::kOkexName, {"ont", "usdt"}, PairPrecision{3, 3}},  // a minimum size of 1: 0 decimals, so 3
        {vantorel::kOkexName, {"xyz", "usdt"}, PairPrecision{3, 3}},  // not in the table
    };
    // Each failing case is labelled with its exchange and coin.
    for (const Case& c : cases)
        EXPECT_EQ(FindPairPrecision(c.exchange, c.pair), c.precision) << c.exchange << " " << c.pair.coin;
}

}  // namespace
