/*
 * Tests the two-way mapping between a TaskRecord and one text per Task column: TaskRowValues
 * writes the texts in kTaskColumns order, and ReadTaskRow rebuilds the record from per-column
 * views. The Read and Column helpers find a column's index by scanning kTaskColumns, so cases can
 * name columns without knowing their positions. The cases cover number forms, the "真"/"假" flags,
 * "_"-joined composites, repair of damaged UTF-8, and the range of DrawRandomTaskId.
 */
#include "client/store/task_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using vantorel::TaskRecord;

// A row given as column -> text; absent columns read as empty, like NULL.
TaskRecord Read(const std::map<std::string, std::string>& row) {
    // Columns missing from the map keep an empty view. The views point into the map's strings,
    // which outlive the ReadTaskRow call.
    vantorel::TaskRowViews texts;
    for (size_t i = 0; i < vantorel::kTaskColumnCount; ++i)
        if (const auto it = row.find(std::string(vantorel::kTaskColumns[i])); it != row.end()) texts[i] = it->second;
    return vantorel::ReadTaskRow(texts);
}

// An unknown name records a test failure before returning empty, so a misspelt column fails
// instead of matching "".
std::string Column(const vantorel::TaskRowTexts& row, std::string_view name) {
    for (size_t i = 0; i < vantorel::kTaskColumnCount; ++i)
        if (vantorel::kTaskColumns[i] == name) return row[i];
    ADD_FAILURE() << "no column " << name;
    return {};
}

// The sl fields {1.2, 0.3, 1.5} come out as "1.5_1.2_0.3", last field first. ssjg takes the
// "%.13g" exponent form. Fields left unset show their defaults ("0_0", "0", "").
TEST(TaskRecord, RowTextsOfEachKind) {
    TaskRecord t;
    t.bz = {"btc", "usdt"};
    t.rwxx.bz_tj = "btc_usdt";
    t.rwxx.rwid = 1234567;
    t.rwxx.rwzt = 2;  // not 1: stored as "假"
    t.rwxx.sl = {1.2, 0.3, 1.5};
    t.rwxx.jzj_tj = "基准价:8.5";
    t.qjsx = {10, 0};
    t.qjxx = {8.25, 1};
    t.ssjg = 0.00001234;
    t.sccjj = 8.5;
    t.mcmr = 10;
    t.cxcz = -3;
    t.jccjzt = 1;

    const auto row = vantorel::TaskRowValues(t);
    const std::map<std::string, std::string> expected = {
        {"bz_tj", "btc_usdt"},    {"rwid", "1234567"}, {"rwzt", "假"},    {"sl", "1.5_1.2_0.3"},
        {"jzj_tj", "基准价:8.5"}, {"bz", "btc_usdt"},  {"qjsx", "10_假"}, {"qjxx", "8.25_真"},
        {"ssjg", "1.234e-05"},    {"sccjj", "8.5"},    {"mcmr", "10"},    {"cxcz", "-3"},
        {"jccjzt", "真"},         {"cjxx", "0_0"},     {"cbj", "0"},      {"zhiyin", ""},
    };
    for (const auto& [column, text] : expected) EXPECT_EQ(Column(row, column), text) << column;
}

struct ReadCase {
    const char* column;
    const char* text;
    double value;  // the field read back
};

// Returning double lets the integer and floating fields share one case table.
double FieldOf(const TaskRecord& t, std::string_view column) {
    if (column == "cbj") return t.rwxx.cbj;
    if (column == "mrcs") return t.mrcs;
    if (column == "rwzt") return t.rwxx.rwzt;
    if (column == "rwid") return t.rwxx.rwid;
    ADD_FAILURE() << column;
    return 0;
}

// Numbers read their leading numeric prefix ("+3.5e1x" gives 35) and accept full-width digits, but
// "inf" and hex read 0. Integers cut toward zero (-2.5 gives -2) and clamp at the int32 maximum.
// Only "真" reads as 1.
TEST(TaskRecord, ReadingRulesOfNumbersIntegersAndFlags) {
    const ReadCase cases[] = {
        {"cbj", "8.5", 8.5},
        {"cbj", "1.234e-05", 1.234e-05},  // the stored "%.13g" form reads back
        {"cbj", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x8E\xEF\xBC\x95", 12.5},  // full-width "１２．５"
        {"cbj", "+3.5e1x", 35},
        {"cbj", "inf", 0},
        {"cbj", "0x10", 0},
        {"cbj", "abc", 0},
        {"cbj", "", 0},
        {"mrcs", "5.99", 5},
        {"mrcs", "3.9", 3},
        {"mrcs", "-2.5", -2},
        {"rwid", "99999999999", 2147483647},
        {"rwzt", "真", 1},
        {"rwzt", "假", 0},
        {"rwzt", "", 0},
        {"rwzt", "1", 0},
        // Damaged UTF-8 is repaired before it is read: these bytes are no full-width "1".
        {"cbj", "\xEF\x7C\x91", 0},
        {"mrcs", "4\xFF", 4},
    };
    // Each case reads a row holding that one column only.
    for (const auto& c : cases)
        EXPECT_EQ(FieldOf(Read({{c.column, c.text}}), c.column), c.value) << c.column << "=" << c.text;
}

// Parts are split on "_". A trailing empty part is dropped, so "10.5_真_" still has two parts, and
// an empty inner part reads as 0, as in "1.5__0.3". Any other part count zeroes the whole
// sub-record.
TEST(TaskRecord, CompositesNeedTheirNumberOfParts) {
    struct Case {
        std::map<std::string, std::string> row;
        vantorel::RangeBound qjsx;
        vantorel::PositionQuantity sl;
        vantorel::TradingPair bz;
        vantorel::TradeInfo cjxx;
    };
    const Case cases[] = {
        {{{"qjsx", "10.5_真"}, {"sl", "1.5_1.2_0.3"}, {"bz", "btc_usdt"}, {"cjxx", "1_2"}},
         {10.5, 1},
         {1.2, 0.3, 1.5},
         {"btc", "usdt"},
         {1, 2}},
        // An empty last part is dropped; empty inner parts count.
        {{{"qjsx", "10.5_真_"}, {"sl", "1.5__0.3"}, {"bz", "_usdt"}, {"cjxx", "1_2_"}},
         {10.5, 1},
         {0, 0.3, 1.5},
         {"", "usdt"},
         {1, 2}},
        // Wrong part counts leave the sub-record zeroed.
        {{{"qjsx", "10.5"}, {"sl", "1_2"}, {"bz", "btcusdt"}, {"cjxx", ""}}, {}, {}, {}, {}},
        {{{"qjsx", "1_真_2"}, {"sl", "1_2_3_4"}, {"bz", "a_b_c"}, {"cjxx", "_"}}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const TaskRecord t = Read(c.row);
        EXPECT_EQ(t.qjsx, c.qjsx) << c.row.at("qjsx");
        EXPECT_EQ(t.rwxx.sl, c.sl) << c.row.at("sl");
        EXPECT_EQ(t.bz, c.bz) << c.row.at("bz");
        EXPECT_EQ(t.cjxx, c.cjxx) << c.row.at("cjxx");
    }
}

// Invalid bytes become U+FFFD (EF BF BD): a lone 0xFF, or 0xE4, which opens a three-byte sequence
// that "_" breaks. The "_" still splits the pair.
TEST(TaskRecord, DamagedTextsAndCompositesLoadRepaired) {
    const TaskRecord t = Read({{"bz_tj", "btc\xFF"}, {"bz", "b\xE4_usdt"}, {"beizhu", "等待买入"}});
    EXPECT_EQ(t.rwxx.bz_tj, "btc\xEF\xBF\xBD");
    EXPECT_EQ(t.bz, (vantorel::TradingPair{"b\xEF\xBF\xBD", "usdt"}));
    EXPECT_EQ(t.rwxx.beizhu, "等待买入");
}

// Over 20000 draws, each id must lie in [kMinTaskId, kMaxTaskId]. The lowest and highest ids
// reaching past 1100000 and 8900000 show that the draws spread over the range.
TEST(TaskRecord, RandomIdsStayInTheirRange) {
    int32_t lowest = vantorel::kMaxTaskId, highest = vantorel::kMinTaskId;
    for (int i = 0; i < 20000; ++i) {
        const int32_t id = vantorel::DrawRandomTaskId();
        ASSERT_GE(id, vantorel::kMinTaskId);
        ASSERT_LE(id, vantorel::kMaxTaskId);
        lowest = std::min(lowest, id);
        highest = std::max(highest, id);
    }
    EXPECT_LT(lowest, 1100000);
    EXPECT_GT(highest, 8900000);
}

}  // namespace
