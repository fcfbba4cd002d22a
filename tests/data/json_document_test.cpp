// JsonDocument: reading exchange answers by member paths, and the document operations.
#include "client/data/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using data::JsonDocument;

enum class Op { Text, TextJson, ObjectText, Count, Type, Has, Number, PropertyJson };

struct ReadCase {
    const char* answer;
    const char* path;
    Op op;
    const char* expected;
};

std::string Read(const JsonDocument& doc, const ReadCase& c) {
    switch (c.op) {
        case Op::Text: {
            // Every read by text also holds for the view of it, whether it lies in the answer or
            // is made into the scratch text.
            std::string scratch;
            const std::string text = doc.GetText(c.path);
            return doc.GetTextView(c.path, scratch) == text ? text : "<the view differs>";
        }
        case Op::TextJson:
            return doc.GetText(c.path, true);
        case Op::ObjectText:
            return doc.GetObject(c.path).ToText();
        case Op::Count:
            return std::to_string(doc.GetCount(c.path));
        case Op::Type:
            return std::to_string(doc.GetType(c.path));
        case Op::Has:
            return doc.HasProperty(c.path) ? "true" : "false";
        case Op::Number:
            return std::to_string(doc.GetPropertyNumber(c.path));
        case Op::PropertyJson:
            return doc.GetPropertyJson(c.path);
    }
    return "?";
}

constexpr const char* kHuobi =
    R"({"status":"ok","ch":"market.btcusdt.detail","tick":{"close":6543.21,"id":1528337700}})";
constexpr const char* kBinance = R"({"symbol":"BTCUSDT","price":"3500.12000000"})";
constexpr const char* kFcoin =
    R"({"status":0,"data":{"ticker":[6543.21,1.5,6543.2,0.3,6543.3,0.2,6400,6600,6300,1200.5,7800000]}})";
constexpr const char* kOkex = R"({"date":"1528337700","ticker":{"last":"0.03254","buy":"0.03250"}})";
constexpr const char* kCandles =
    R"([[1528337700000,"6500.1","6510","6490","6505.5"],[1528337760000,"6505.5","6520","6500","6515"],[1528337820000,"6515","6530","6510","6525"]])";
constexpr const char* kHuobiError =
    R"({"status":"error","err-code":"order-value-min-error","err-msg":"订单金额小于最小值","data":null})";
constexpr const char* kBinanceError = R"({"code":-1013,"msg":"Filter failure: LOT_SIZE"})";
constexpr const char* kOrderAnswer = R"({"status":"ok","data":"123"})";
constexpr const char* kHuobiBalance =
    R"({"status":"ok","data":{"id":1,"list":[{"currency":"usdt","type":"trade","balance":"0.00100000"},{"currency":"usdt","type":"frozen","balance":"0"}]}})";
constexpr const char* kHuobiSymbols =
    R"({"status":"ok","data":[{"base-currency":"btc","quote-currency":"usdt","price-precision":2,"amount-precision":4}]})";
constexpr const char* kOkexOrder = R"({"result":true,"orders":[{"order_id":10001,"status":2}]})";
constexpr const char* kScript = R"j({"price":"alert(1)","cmd":"while(1){}","n":"1+1","obj":"{\"a\":1}"})j";
constexpr const char* kValues =
    R"({"price":"12.5","a":0.30000000000000004,"b":6543,"t":true,"z":null,"e":[],"o":{"x":1},"big":1528337700000123})";
constexpr const char* kHtml = "<html><body>502 Bad Gateway</body></html>";

TEST(JsonDocumentTest, ReadsAnswersByPath) {
    const std::vector<ReadCase> cases = {
        // Huobi ticker: a number member.
        {kHuobi, "status", Op::Text, "ok"},
        {kHuobi, "tick.close", Op::Text, "6543.21"},
        {kHuobi, "tick.close", Op::ObjectText, "6543.21"},
        {kHuobi, "tick.id", Op::Text, "1528337700"},
        {kHuobi, "tick.volume", Op::Text, ""},
        // Binance price: a string holding a number.
        {kBinance, "price", Op::Text, "3500.12000000"},
        {kBinance, "price", Op::ObjectText, "3500.12"},
        {kBinance, "price", Op::TextJson, "\"3500.12000000\""},
        {kBinance, "symbol", Op::ObjectText, "null"},
        // FCoin ticker: array elements.
        {kFcoin, "data.ticker[0]", Op::ObjectText, "6543.21"},
        {kFcoin, "data.ticker[10]", Op::Text, "7800000"},
        {kFcoin, "data.ticker[11]", Op::Text, ""},
        {kFcoin, "data.ticker", Op::Count, "11"},
        {kFcoin, "status", Op::Text, "0"},
        // OKEX ticker.
        {kOkex, "ticker.last", Op::Text, "0.03254"},
        {kOkex, "ticker.last", Op::ObjectText, "0.03254"},
        // Binance candles: a root array of arrays.
        {kCandles, "", Op::Count, "3"},
        {kCandles, "[2][0]", Op::Text, "1528337820000"},
        {kCandles, "[0][1]", Op::Text, "6500.1"},
        {kCandles, "[0][4]", Op::ObjectText, "6505.5"},
        {kCandles, "[0]", Op::Count, "5"},
        {kCandles, "[3][0]", Op::Text, ""},
        // A number reads as "%.13g", but at a path beginning with "[" as the engine's text (15 digits).
        {"[[1.2345678901234567]]", "[0][0]", Op::Text, "1.23456789012346"},
        {R"({"a":[1.2345678901234567]})", "a[0]", Op::Text, "1.234567890123"},
        {kCandles, "[0][0]", Op::Type, "-1"},
        {kCandles, "", Op::Type, "5"},
        // Error answers.
        {kHuobiError, "status", Op::Text, "error"},
        {kHuobiError, "err-msg", Op::Text, ""},  // not a member expression: "err" minus "msg"
        {kHuobiError, "['err-msg']", Op::Text, "订单金额小于最小值"},
        {kHuobiError, "data", Op::Text, ""},
        {kHuobiError, "data", Op::Has, "false"},
        {kHuobiError, "data.id", Op::Type, "-1"},
        {kBinanceError, "code", Op::Text, "-1013"},
        {kBinanceError, "msg", Op::Text, "Filter failure: LOT_SIZE"},
        {kBinanceError, "price", Op::Text, ""},
        // The normalised order answer.
        {kOrderAnswer, "status", Op::Text, "ok"},
        {kOrderAnswer, "data", Op::Text, "123"},
        // Balances and symbols.
        {kHuobiBalance, "data.list", Op::Count, "2"},
        {kHuobiBalance, "data.list[0].balance", Op::Text, "0.00100000"},
        {kHuobiBalance, "data.list[1].type", Op::Text, "frozen"},
        {kHuobiSymbols, "data[0]['base-currency']", Op::Text, "btc"},
        {kHuobiSymbols, "data[0]['amount-precision']", Op::Text, "4"},
        {kOkexOrder, "result", Op::PropertyJson, "true"},
        {kOkexOrder, "orders[0].status", Op::ObjectText, "2"},
        {kOkexOrder, "orders[0].order_id", Op::Text, "10001"},
        // Strings holding script are read as text or null; nothing runs.
        {kScript, "price", Op::Text, "alert(1)"},
        {kScript, "price", Op::ObjectText, "null"},
        {kScript, "cmd", Op::ObjectText, "null"},
        {kScript, "n", Op::ObjectText, "null"},
        {kScript, "obj", Op::ObjectText, "null"},
        {kScript, "obj", Op::Text, "{\"a\":1}"},
        // Values and types.
        {kValues, "price", Op::Text, "12.5"},
        {kValues, "price", Op::TextJson, "\"12.5\""},
        {kValues, "price", Op::ObjectText, "12.5"},
        {kValues, "a", Op::Text, "0.3"},
        {kValues, "b", Op::Text, "6543"},
        {kValues, "big", Op::Text, "1.5283377e+15"},
        {kValues, "missing", Op::Text, ""},
        {kValues, "missing", Op::ObjectText, ""},
        {kValues, "missing.below", Op::Text, ""},
        {kValues, "missing.below", Op::ObjectText, ""},
        {kValues, "o", Op::Type, "4"},
        {kValues, "e", Op::Type, "5"},
        {kValues, "price", Op::Type, "6"},
        {kValues, "b", Op::Type, "2"},
        {kValues, "t", Op::Type, "-1"},
        {kValues, "z", Op::Type, "0"},
        {kValues, "missing", Op::Type, "0"},
        {kValues, "missing.below", Op::Type, "-1"},
        {kValues, "[0]", Op::Type, "-1"},
        {kValues, "e", Op::Count, "0"},
        {kValues, "z", Op::Has, "false"},
        {kValues, "b", Op::Has, "true"},
        {kValues, "t", Op::Number, "-1.000000"},
        {kValues, "price", Op::Number, "12.500000"},
        {kValues, "missing.below", Op::Number, "0.000000"},
        {kValues, "z", Op::ObjectText, "null"},
        {kValues, "o", Op::ObjectText, "{\"x\":1}"},
        // A path that is no member chain reads nothing.
        {kValues, "b;alert(1)", Op::Text, ""},
        {kValues, "b.constructor('x')()", Op::Text, ""},
        // Not JSON: everything reads empty.
        {kHtml, "status", Op::Text, ""},
        {kHtml, "status", Op::ObjectText, ""},
        {kHtml, "", Op::Count, "0"},
        {"", "status", Op::Text, ""},
        {"{\"a\":1,}", "a", Op::Text, ""},
        {"{'a':1}", "a", Op::Text, ""},
    };
    for (const ReadCase& c : cases) {
        JsonDocument doc;
        doc.Parse(c.answer);
        EXPECT_EQ(Read(doc, c), c.expected)
            << "answer " << c.answer << " path " << c.path << " op " << static_cast<int>(c.op);
    }
}

TEST(JsonDocumentTest, ParseReportsWhetherADocumentWasMade) {
    struct Case {
        const char* text;
        bool result;
        const char* toText;
    };
    const std::vector<Case> cases = {
        {"{\"a\":1}", true, "{\"a\":1}"},
        {"0", true, "0"},
        {"[]", true, "[]"},
        {"false", true, "false"},
        {"\"3500.120\"", true, "3500.12"},  // a JSON string is read again, as the data rule says
        {"\"filled\"", false, "null"},
        {"null", false, "null"},
        {"", false, ""},
        {"  ", false, ""},
        {"<html>", false, "null"},
        {"{\"a\":1e400}", true, "{\"a\":null}"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        EXPECT_EQ(doc.Parse(c.text), c.result) << c.text;
        EXPECT_EQ(doc.ToText(), c.toText) << c.text;
    }
}

TEST(JsonDocumentTest, CopiesShareTheDocumentUntilOneParses) {
    JsonDocument original;
    ASSERT_TRUE(original.Parse(R"({"a":1})"));
    JsonDocument copy = original.Copy();
    copy.SetProperty("b", "x");
    EXPECT_EQ(original.ToText(), R"({"a":1,"b":"x"})");

    ASSERT_TRUE(copy.Parse("[1]"));
    EXPECT_EQ(original.ToText(), R"({"a":1,"b":"x"})");
    EXPECT_EQ(copy.ToText(), "[1]");

    // GetObject gives an independent document.
    JsonDocument inner = original.GetObject("");
    inner.SetProperty("a", "changed");
    EXPECT_EQ(original.GetText("a"), "1");
}

TEST(JsonDocumentTest, WritesFollowTheScriptTexts) {
    JsonDocument doc;
    doc.SetProperty("name", "it\\'s");  // an escaped quote inside the single-quoted string
    doc.SetProperty("bad", "it's");     // a bare quote breaks the statement: nothing changes
    doc.SetProperty("obj", "", true);   // an empty expression counts as {}
    doc.SetProperty("obj.n", "[1,2]", true);
    doc.SetProperty("missing.deeper", "x");  // no level is created
    doc.SetPropertyExpression("num", "\"42.50\"");
    doc.SetPropertyExpression("word", "\"filled\"");  // eval of a word fails: nothing changes
    doc.SetPropertyNumber("pi", 3.14159265358979);
    doc.SetPropertyNumber("inf", 1.0 / 0.0);
    EXPECT_EQ(doc.ToText(), R"({"name":"it's","obj":{"n":[1,2]},"num":42.5,"pi":3.14159265359})");

    doc.AddMember("a", "list");
    doc.AddMember(R"({"k":true})", "list", true);
    doc.AddMember("not json", "list", true);
    EXPECT_EQ(doc.GetText("list[0]"), "a");
    EXPECT_EQ(doc.GetCount("list"), 2);
    doc.AddMember("x", "name");  // a string member becomes an array first
    EXPECT_EQ(doc.GetPropertyJson("name"), R"(["x"])");

    doc.DeleteProperty("pi");
    EXPECT_FALSE(doc.HasProperty("pi"));

    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(doc.GetPropertyNames(names), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"name", "obj", "num", "list"}));
}

TEST(JsonDocumentTest, LargeArraysAndRepeatedNames) {
    std::string list = "[";
    for (int i = 0; i < 40; ++i) list += (i ? "," : "") + std::string(R"({"n":)") + std::to_string(i) + "}";
    list += "]";
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"list":)" + list + R"(,"a":1,"b":2,"a":"3"})"));
    EXPECT_EQ(doc.GetCount("list"), 40);
    for (int i : {0, 15, 16, 39}) {
        EXPECT_EQ(doc.GetText("list[" + std::to_string(i) + "].n"), std::to_string(i));
    }
    EXPECT_EQ(doc.GetText("list[40].n"), "");
    EXPECT_EQ(doc.GetText("list.length"), "40");
    // A repeated name keeps its first place and its last value, as JSON.parse does.
    EXPECT_EQ(doc.GetText("a"), "3");
    EXPECT_EQ(doc.GetCount(), 3);
    std::vector<std::string> names;
    EXPECT_EQ(doc.GetPropertyNames(names), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"list", "a", "b"}));
    EXPECT_EQ(doc.GetObject("list[39]").ToText(), R"({"n":39})");
    doc.SetProperty("b", "x");  // the first write turns the parsed answer into a value
    EXPECT_EQ(doc.GetText("list[39].n"), "39");
    EXPECT_EQ(doc.GetText("a"), "3");
    EXPECT_EQ(doc.GetText("b"), "x");
}

TEST(JsonDocumentTest, PropertyNamesComeInOrderWithoutHelpers) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":{"c":2,"d":3},"toJSONString":0})"));
    std::vector<std::string> names;
    EXPECT_EQ(doc.GetPropertyNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(doc.GetPropertyNames(names, "b"), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(doc.GetPropertyNames(names, "zz"), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonDocumentTest, NamesOfALargeObject) {
    // 100,000 distinct members, every tenth name given twice, and a helper's name: the names come
    // once each, in order of first appearance, without the helper.
    constexpr int kMembers = 100000;
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i) {
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        if (i % 10 == 0) text += ",\"k" + std::to_string(i) + "\":0";
    }
    text += R"(,"toJSONString":1})";
    for (bool written : {false, true}) {
        SCOPED_TRACE(written ? "a written document" : "a parsed answer");
        JsonDocument doc;
        ASSERT_TRUE(doc.Parse(text));
        if (written) doc.SetProperty("extra", "1");
        std::vector<std::string> names;
        const int expected = kMembers + (written ? 1 : 0);
        ASSERT_EQ(doc.GetPropertyNames(names), expected);
        EXPECT_EQ(names.front(), "k0");
        EXPECT_EQ(names[kMembers - 1], "k" + std::to_string(kMembers - 1));
        EXPECT_EQ(doc.GetText("k10"), "0") << "the last value of a repeated name";
    }
}

TEST(JsonDocumentTest, RootAndMemberOperations) {
    JsonDocument doc;
    doc.Reset(JsonDocument::kTypeArray);
    doc.SetMember(0, "a");
    doc.SetMember(2, "3", true);
    EXPECT_EQ(doc.ToText(), R"(["a",null,3])");
    EXPECT_EQ(doc.GetMemberText(2), "3");
    EXPECT_EQ(doc.GetMemberText(0, "", true), "\"a\"");
    EXPECT_EQ(doc.GetMemberObject(2).ToText(), "3");
    doc.RemoveMember(0);
    EXPECT_EQ(doc.ToText(), R"([null,3])");
    doc.RemoveMember(-1);
    EXPECT_EQ(doc.ToText(), R"([null])");

    doc.SetRootValue(R"({"list":[{"p":"1.5"}]})", true);
    EXPECT_EQ(doc.GetMemberObject(0, "list").GetText("p"), "1.5");
    EXPECT_EQ(doc.GetMemberText(0, "list"), "[object Object]");
    doc.SetRootValue("plain");
    EXPECT_EQ(doc.ToText(), "\"plain\"");
    doc.Reset(7);
    EXPECT_EQ(doc.ToText(), "\"plain\"");
    doc.Clear();
    EXPECT_EQ(doc.ToText(), "{}");
    EXPECT_EQ(doc.GetType(), JsonDocument::kTypeObject);
}

// ForEachElement gives element i as GetObject("path[i]") gives it, for every kind of list, so a
// reader walking a list once reads what it read by indexed paths.
TEST(JsonDocumentTest, EachElementReadsAsItsIndexedObject) {
    std::string large = R"({"items":[)";
    for (int i = 0; i < 40; ++i)
        large += (i ? "," : "") +
                 (R"({"currency":"c)" + std::to_string(i) + R"(","n":)" + std::to_string(i) + "}");
    large += "]}";
    struct Case {
        std::string text;
        const char* path;
    };
    const Case cases[] = {
        {R"({"data":{"list":[{"currency":"btc","balance":"0.5"},{"currency":"usdt","n":12.25}]}})",
         "data.list"},
        {large, "items"},  // indexed elements of a large array
        {R"({"list":["12","abc",7,null,true,[1,2],{"currency":"x"}]})", "list"},
        {R"({"list":{"0":{"currency":"a"},"1":{"currency":"b"},"x":{"currency":"c"}}})",
         "list"},                                                               // by index names
        {R"({"list":[{"currency":"a","n":1e400},{"currency":"b"}]})", "list"},  // not on the parser's tape
        {R"({"list":[{"currency":"a","currency":"b"}]})", "list"},              // the last name wins
        {R"({"list":"text"})", "list"},
        {R"({"data":{}})", "data.list"},
        {R"([{"currency":"a"},{"currency":"b"}])", ""},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        doc.Parse(c.text);
        const auto read = [](const JsonDocument& element) {
            std::string scratch;
            return std::string(element.GetTextView("currency", scratch)) + "|" + element.GetText("n") + "|" +
                   element.GetText("length") + "|" + element.ToText();
        };
        std::vector<std::string> seen;
        std::vector<JsonDocument> kept;
        const int32_t visited = doc.ForEachElement(c.path, [&](const JsonDocument& element) {
            seen.push_back(read(element));
            kept.push_back(element);
            return true;
        });
        std::vector<std::string> expected;
        for (int32_t i = 0; i < doc.GetCount(c.path); ++i)
            expected.push_back(read(doc.GetObject(std::string(c.path) + "[" + std::to_string(i) + "]")));
        EXPECT_EQ(visited, doc.GetCount(c.path)) << c.text;
        EXPECT_EQ(seen, expected) << c.text;
        // A copy kept from the visit still holds its own element.
        ASSERT_EQ(kept.size(), expected.size()) << c.text;
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(read(kept[i]), expected[i]) << c.text << " #" << i;
    }
}

TEST(JsonDocumentTest, EachElementStopsWhenTheVisitSaysSo) {
    JsonDocument doc;
    doc.Parse(R"({"list":[{"a":1},{"a":2},{"a":3}]})");
    std::vector<std::string> seen;
    EXPECT_EQ(doc.ForEachElement("list",
                                 [&](const JsonDocument& element) {
                                     seen.push_back(element.GetText("a"));
                                     return seen.size() < 2;
                                 }),
              2);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// Names are found whatever the values around them hold (the lookup learns most names' lengths
// from what follows them), and the last of a repeated name wins.
TEST(JsonDocumentTest, MembersFoundBesideEveryKindOfValue) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"aa":1,"bb":"two","cc":[3],"dd":["four"],"ee":{"k":"five"},"ff":{},"gg":[],)"
                          R"("hh":[[["deep"]]],"ii":null,"aa":"last","jj":6.5,"kk":false})"));
    const std::pair<const char*, const char*> reads[] = {
        {"aa", "last"}, {"bb", "two"}, {"cc", "3"},     {"dd", "four"}, {"ee.k", "five"}, {"hh", "deep"},
        {"ii", ""},     {"jj", "6.5"}, {"kk", "false"}, {"a", ""},      {"aaa", ""},      {"k", ""},
    };
    std::string scratch;
    for (const auto& [path, text] : reads) {
        EXPECT_EQ(doc.GetText(path), text) << path;
        EXPECT_EQ(doc.GetTextView(path, scratch), text) << path;
    }
    EXPECT_EQ(doc.GetType("ff"), JsonDocument::kTypeObject);
    EXPECT_EQ(doc.GetType("gg"), JsonDocument::kTypeArray);
}

}  // namespace
