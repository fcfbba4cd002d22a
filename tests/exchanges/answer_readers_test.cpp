// The answer readers of the four exchanges on sample answers: the member each reads, numbers that
// come quoted, error answers, letter case, FCoin's cut to 6 decimals. No network.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/binance.h"
#include "client/exchanges/fcoin.h"
#include "client/exchanges/huobi.h"
#include "client/exchanges/okex.h"

namespace exchanges {
namespace {

// Each case pairs one reader with a raw answer and the price it must give. An error answer, an
// HTML page, an empty answer and a price that is no number all give 0, so 0 is how these readers
// report "no price". Numbers may come bare or quoted: Huobi's quoted close "6543.21" reads as
// 6543.21, and Binance's "3500.12000000" reads as 3500.12. Members besides the price, such as
// Huobi's open 6500 and OKEX's high, are ignored.
TEST(AnswerReadersTest, TickerPrices) {
    struct Case {
        // A plain function pointer lets one table cover all four exchanges, since every ticker
        // reader takes only the answer text.
        double (*read)(std::string_view);
        const char* answer;
        double price;
    };
    // FCoin's price is the first element of data.ticker (6630.12 of [6630.12,0.01,6630.0]), OKEX's
    // is ticker.last, Huobi's is tick.close, and Binance's is the top-level price.
    const Case cases[] = {
        {ReadTickerPriceHuobi, R"({"status":"ok","tick":{"open":6500,"close":6630.12345678}})",
         6630.12345678},
        {ReadTickerPriceHuobi,
         R"({"status":"error","err-code":"invalid-parameter","err-msg":"invalid symbol"})", 0},
        {ReadTickerPriceHuobi, R"({"status":"ok","tick":{"close":"6543.21"}})", 6543.21},
        {ReadTickerPriceBinance, R"({"symbol":"BTCUSDT","price":"3500.12000000"})", 3500.12},
        {ReadTickerPriceBinance, R"({"code":-1121,"msg":"Invalid symbol."})", 0},
        {ReadTickerPriceBinance, R"({"symbol":"BTCUSDT","price":"abc"})", 0},
        {ReadTickerPriceFcoin, R"({"status":0,"data":{"ticker":[6630.12,0.01,6630.0]}})", 6630.12},
        {ReadTickerPriceFcoin, R"({"status":40003,"msg":"symbol not found"})", 0},
        {ReadTickerPriceOkex, R"({"date":"1528337700","ticker":{"last":"0.03254","high":"0.033"}})", 0.03254},
        {ReadTickerPriceOkex, R"({"error_code":1007,"result":false})", 0},
        {ReadTickerPriceOkex, "<html><body>502 Bad Gateway</body></html>", 0},
        {ReadTickerPriceHuobi, "", 0},
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so 6630.12345678 must come
    // through at full precision. Streaming the answer names the failing case.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.read(c.answer), c.price) << c.answer;
}

// The Huobi account reader gives the account id as text, not as a number, and an empty text when
// it finds none.
TEST(AnswerReadersTest, HuobiAccountId) {
    // The numeric id 100009 of the spot account comes back as the text "100009".
    EXPECT_EQ(ReadAccountIdHuobi(R"({"status":"ok","data":[{"id":100009,"type":"spot","state":"working"}]})"),
              "100009");
    // The spot element is chosen even when it is not the first in data.
    EXPECT_EQ(ReadAccountIdHuobi(R"({"data":[{"id":1,"type":"margin"},{"id":2,"type":"spot"}]})"), "2");
    // With no spot account in data, the id 1 of the first element comes back rather than an empty
    // text.
    EXPECT_EQ(ReadAccountIdHuobi(R"({"data":[{"id":1,"type":"margin"},{"id":3,"type":"otc"}]})"), "1");
    // An empty data list gives an empty text. So does the error answer below, so an empty text is
    // the only failure signal this reader has.
    EXPECT_EQ(ReadAccountIdHuobi(R"({"data":[]})"), "");
    EXPECT_EQ(ReadAccountIdHuobi(R"({"status":"error","err-code":"api-signature-not-valid","data":null})"),
              "");
}

// Balance readers return nullopt for an answer they cannot read, and a quantity of 0 when the
// answer is read but lists nothing for the coin. The table below checks both outcomes and the
// members each exchange reads. Huobi sums lines by type (trade into available, frozen into
// frozen). Binance reads free and locked. FCoin reads available and frozen cut to 6 decimals. OKEX
// reads only funds.free, so its frozen is always 0 here.
TEST(AnswerReadersTest, Balances) {
    struct Case {
        // The coin is a second argument and is matched without regard to letter case: "BTC" finds
        // Huobi's "btc", and FCoin's "btc" is found when "BTC" is asked.
        std::optional<vantorel::PositionQuantity> (*read)(std::string_view, std::string_view);
        const char* answer;
        const char* coin;
        double available;  // < 0: unreadable
        // Frozen is not checked for unreadable cases, where it is written as 0 only to fill the
        // row.
        double frozen;
    };
    // -1 works as a marker because no readable case expects a negative available amount, and the
    // loop compares against it exactly.
    constexpr double kUnreadable = -1;
    // FCoin cuts rather than rounds: "0.12345678" becomes 0.123456, "1.9999999" becomes 1.999999,
    // and a frozen "0.000000999" becomes 0. OKEX's freezed btc 0.3 is not read, so frozen stays 0.
    // A Binance line lacking locked, or an FCoin available of "", makes the answer unreadable, not
    // 0. A bare JSON number such as Huobi's balance 1.5 or Binance's free 3 reads like a quoted
    // one.
    const Case cases[] = {
        {ReadCoinBalanceHuobi,
         R"({"status":"ok","data":{"list":[{"currency":"usdt","type":"trade","balance":"91.850043797676510303"},)"
         R"({"currency":"usdt","type":"frozen","balance":"5.16"},{"currency":"btc","type":"trade","balance":"0.5"}]}})",
         "usdt", 91.850043797676510303, 5.16},
        // Every element is visited: a later line of the same type wins.
        {ReadCoinBalanceHuobi,
         R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"1"},{"currency":"BTC","type":"trade","balance":"2"}]}})",
         "btc", 2, 0},
        {ReadCoinBalanceHuobi, R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"0.5"}]}})",
         "btc", 0.5, 0},
        {ReadCoinBalanceHuobi, R"({"status":"ok","data":{"list":[]}})", "btc", 0, 0},
        // An error answer is no balance of 0.
        {ReadCoinBalanceHuobi, R"({"status":"error","err-code":"api-signature-not-valid","data":null})",
         "btc", kUnreadable, 0},
        {ReadCoinBalanceHuobi, "", "btc", kUnreadable, 0},
        // Binance: the first match only.
        {ReadCoinBalanceBinance,
         R"({"balances":[{"asset":"BTC","free":"0.50000000","locked":"0.10000000"},{"asset":"btc","free":"9","locked":"9"}]})",
         "btc", 0.5, 0.1},
        {ReadCoinBalanceBinance, R"({"balances":[{"asset":"ETH","free":"1","locked":"0"}]})", "btc", 0, 0},
        {ReadCoinBalanceBinance, R"({"code":-1022,"msg":"Signature for this request is not valid."})", "btc",
         kUnreadable, 0},
        {ReadCoinBalanceBinance, "<html><body>502 Bad Gateway</body></html>", "btc", kUnreadable, 0},
        {ReadCoinBalanceFcoin,
         R"({"status":0,"data":[{"currency":"btc","available":"0.12345678","frozen":"0.000000999","balance":"0.12345778"}]})",
         "BTC", 0.123456, 0},
        {ReadCoinBalanceFcoin,
         R"({"status":0,"data":[{"currency":"usdt","available":"10","frozen":"1.9999999"}]})", "usdt", 10,
         1.999999},
        {ReadCoinBalanceFcoin, R"({"status":0,"data":[]})", "btc", 0, 0},
        {ReadCoinBalanceFcoin, R"({"status":6005,"msg":"api signature not valid"})", "btc", kUnreadable, 0},
        {ReadCoinBalanceOkex,
         R"({"info":{"funds":{"free":{"btc":"0.5","usdt":"123.4567891"},"freezed":{"btc":"0.3"}}},"result":true})",
         "btc", 0.5, 0},
        {ReadCoinBalanceOkex, R"({"info":{"funds":{"free":{"BTC":"0.25"}}},"result":true})", "btc", 0.25, 0},
        {ReadCoinBalanceOkex, R"({"info":{"funds":{"free":{"usdt":"1"}}},"result":true})", "btc", 0, 0},
        {ReadCoinBalanceOkex, R"({"result":false,"error_code":10007})", "btc", kUnreadable, 0},
        // A listed coin whose amount is missing or no number makes the whole answer unreadable;
        // the other coins' amounts do not matter.
        {ReadCoinBalanceHuobi, R"({"data":{"list":[{"currency":"btc","type":"trade"}]}})", "btc", kUnreadable,
         0},
        {ReadCoinBalanceHuobi,
         R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"1"},{"currency":"btc","type":"frozen","balance":null}]}})",
         "btc", kUnreadable, 0},
        {ReadCoinBalanceHuobi,
         R"({"data":{"list":[{"currency":"eth","type":"trade","balance":"x"},{"currency":"btc","type":"trade","balance":1.5}]}})",
         "btc", 1.5, 0},
        {ReadCoinBalanceBinance, R"({"balances":[{"asset":"BTC","free":"0.5"}]})", "btc", kUnreadable, 0},
        {ReadCoinBalanceBinance, R"({"balances":[{"asset":"BTC","free":"abc","locked":"0"}]})", "btc",
         kUnreadable, 0},
        {ReadCoinBalanceFcoin, R"({"status":0,"data":[{"currency":"btc","available":"","frozen":"0"}]})",
         "btc", kUnreadable, 0},
        {ReadCoinBalanceOkex, R"({"info":{"funds":{"free":{"btc":{}}}},"result":true})", "btc", kUnreadable,
         0},
        {ReadCoinBalanceOkex, R"({"info":{"funds":{"free":{"btc":"0.5x"}}},"result":true})", "btc",
         kUnreadable, 0},
        // Huobi and Binance read only the members they need, and the answer is still JSON: a cut
        // answer or one followed by anything is unreadable, names and texts are unescaped, the
        // last of a repeated name counts, an element that is no object is no line of the coin,
        // and a malformed UTF-8 byte elsewhere in the answer is repaired as in any answer.
        {ReadCoinBalanceHuobi, R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"0.5"},{"curr)",
         "btc", kUnreadable, 0},
        {ReadCoinBalanceBinance, R"({"balances":[{"asset":"BTC","free":"0.5","locked":"0"}]} x)", "btc",
         kUnreadable, 0},
        {ReadCoinBalanceBinance, R"({"balances":[{"asset":"BTC","free":"0.5","locked":"0"}],"x":[1,2)", "btc",
         kUnreadable, 0},
        {ReadCoinBalanceHuobi,
         R"({"data":{"list":[{"\u0063urrency":"\u0062tc","type":"trade","balance":"0.5"}]}})", "btc", 0.5, 0},
        {ReadCoinBalanceHuobi,
         R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"1"}]},"data":{"list":[]}})", "btc", 0,
         0},
        {ReadCoinBalanceHuobi, R"({"data":{"list":[{"currency":"btc","type":"trade","balance":"1"}]},"data":7})",
         "btc", kUnreadable, 0},
        {ReadCoinBalanceBinance,
         R"({"balances":[{"asset":"BTC","free":"1","locked":"0","free":"2"}]})", "btc", 2, 0},
        {ReadCoinBalanceBinance, R"({"balances":[7,"BTC",null,{"asset":"BTC","free":3,"locked":1e-8}]})",
         "btc", 3, 1e-8},
        {ReadCoinBalanceBinance, "{\"note\":\"\xB1\xD2\",\"balances\":[{\"asset\":\"BTC\",\"free\":\"1\",\"locked\":\"0\"}]}",
         "btc", 1, 0},
        {ReadCoinBalanceBinance, R"(["balances"])", "btc", kUnreadable, 0},
        {ReadCoinBalanceBinance, R"({"balances":{"asset":"BTC"}})", "btc", kUnreadable, 0},
    };
    // Each case is read once, and readability is settled before any amount is looked at.
    for (const Case& c : cases) {
        const std::optional<vantorel::PositionQuantity> q = c.read(c.answer, c.coin);
        // ASSERT rather than EXPECT, because a wrong readability would make the following lines
        // read an empty optional. It ends the whole test at the first such case.
        ASSERT_EQ(q.has_value(), c.available != kUnreadable) << c.answer;
        // Unreadable cases stop here, so their available and frozen figures are never compared.
        if (!q) continue;
        EXPECT_DOUBLE_EQ(q->available, c.available) << c.answer;
        EXPECT_DOUBLE_EQ(q->frozen, c.frozen) << c.answer;
        // Total must equal available plus frozen. For example, Huobi's 91.850043797676510303 plus
        // 5.16 must match what the reader adds from the same two texts.
        EXPECT_DOUBLE_EQ(q->total, c.available + c.frozen) << c.answer;
    }
}

// Accounts listing 300 currencies, the wanted one last (or missing), as a busy account answers.
TEST(AnswerReadersTest, BalancesOf300Currencies) {
    // The Huobi answer starts with account members before list, so the reader must skip them to
    // reach the 600 lines that follow.
    std::string huobi = R"({"status":"ok","data":{"id":100009,"type":"spot","state":"working","list":[)";
    // Binance members before balances, and the permissions array appended after it, must be
    // stepped over for the answer to count as whole JSON.
    std::string binance = R"({"makerCommission":10,"canTrade":true,"balances":[)";
    for (int i = 0; i < 300; ++i) {
        // Coins c0 to c298 precede "btc", which comes only at i == 299, so a match must search to
        // the very end of the list.
        const std::string coin = i == 299 ? "btc" : "c" + std::to_string(i);
        // The separator goes before every coin except the first, which keeps both arrays valid
        // JSON with no trailing comma.
        if (i > 0) {
            huobi += ',';
            binance += ',';
        }
        // Two Huobi elements per coin, a trade line of 1.25 and a frozen line of 0.5. The comma
        // closing the first raw string joins the pair.
        huobi += R"({"currency":")" + coin + R"(","type":"trade","balance":"1.250000000000000000"},)" +
                 R"({"currency":")" + coin + R"(","type":"frozen","balance":"0.5"})";
        // Assets are written in lower case while the lookup below asks for "BTC", so Binance's
        // match must ignore case here as well.
        binance += R"({"asset":")" + LowerAscii(coin) + R"(","free":"1.25000000","locked":"0.50000000"})";
    }
    // Closes the list array, the data object and the root object, in that order.
    huobi += "]}}";
    binance += R"(],"permissions":["SPOT"]})";
    // Both readers share one signature, so the braced list deduces a list of function pointers and
    // one body tests both.
    for (auto read : {ReadCoinBalanceHuobi, ReadCoinBalanceBinance}) {
        // Comparing function pointers picks the answer text built for that reader.
        const std::string& answer = read == ReadCoinBalanceHuobi ? huobi : binance;
        // Expected: available 1.25, frozen 0.5, total 1.75, as written in both answers for the
        // last coin.
        const std::optional<vantorel::PositionQuantity> q = read(answer, "BTC");
        ASSERT_TRUE(q.has_value());
        EXPECT_DOUBLE_EQ(q->available, 1.25);
        EXPECT_DOUBLE_EQ(q->frozen, 0.5);
        EXPECT_DOUBLE_EQ(q->total, 1.75);
        // A coin absent from all 300 still gives a value with total 0, not nullopt.
        const std::optional<vantorel::PositionQuantity> none = read(answer, "xrp");
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(none->total, 0);
        // Half the answer holds no btc line at all, yet it must come back unreadable rather than
        // as a zero balance, because the JSON is cut.
        EXPECT_FALSE(read(answer.substr(0, answer.size() / 2), "btc").has_value());
    }
}

// Each exchange's documented order states, from sample answers about the order asked (a limit buy
// of 0.5 unless a row says otherwise): the kind, the amount filled as the exchange writes it, and
// the state word kept. Anything else is unreadable, never a fill: an answer about another order,
// a fill that contradicts itself or the order's amount. The exchange's answer that it has no such
// order is told apart from an answer that cannot be read.
TEST(AnswerReadersTest, OrderStates) {
    using Kind = OrderState::Kind;
    // Every asked order in this test is on the btc/usdt pair, so Binance's "ETHUSDT" below counts
    // as an answer about another order.
    const vantorel::TradingPair btc_usdt{"btc", "usdt"};
    // The expected filled amount is text, kept exactly as the exchange writes it ("0.50000000",
    // not "0.5"). The reason is empty for readable states. The type and amount describe the order
    // asked: a limit buy of 0.5 by default. For "buy-market" the amount is money, not coins.
    struct Case {
        StateReader read;
        std::string answer;
        Kind kind;
        const char* filled;
        const char* reason = "";         // unreadable, unknown to the exchange: why
        const char* type = "buy-limit";  // the order asked
        const char* amount = "0.5";
    };
    // Huobi answers: the id is spliced in bare, so passing R"("59378")" makes it a JSON string,
    // which must still match. The field amount is spliced as raw JSON. The words pre-submitted,
    // submitting, submitted, partial-filled and canceling are Open, filled is Filled, and canceled
    // and partial-canceled are EndedUnfilled. Words are matched exactly, so "FILLED" and "created"
    // are unknown. A filled-amount member is read when field-amount is missing.
    const auto huobi = [](const char* state, const char* field_amount, const char* id = "59378") {
        return std::string(R"({"status":"ok","data":{"id":)") + id +
               R"(,"symbol":"btcusdt","amount":"0.5","field-amount":)" + field_amount + R"(,"state":")" +
               state + R"("}})";
    };
    // Binance answers carry both symbol and orderId, and either one differing from the asked order
    // gives the "other" reason. NEW, PARTIALLY_FILLED and PENDING_CANCEL are Open. CANCELED,
    // REJECTED, EXPIRED and EXPIRED_IN_MATCH are EndedUnfilled. Lower-case words are unknown. Code
    // -2013 is UnknownToExchange, while any other code gives its code and message as the reason.
    const auto binance = [](const char* status, const char* executed, const char* id = "28",
                            const char* symbol = "BTCUSDT") {
        return std::string(R"({"symbol":")") + symbol + R"(","orderId":)" + id +
               R"(,"origQty":"0.50000000","executedQty":")" + executed + R"(","status":")" + status + R"("})";
    };
    // FCoin ids are strings. Its words use underscores, so "partial-canceled" with a hyphen is
    // unknown. Status 3008 is UnknownToExchange. Any other non-zero status is unreadable even when
    // data carries a state.
    const auto fcoin = [](const char* state, const char* filled, const char* id = "9d17") {
        return std::string(R"({"status":0,"data":{"id":")") + id + R"(","amount":"0.5","state":")" + state +
               R"(","filled_amount":")" + filled + R"("}})";
    };
    // One OKEX order element with bare numbers. The status is spliced raw, so both 2 and "2" can
    // be tested.
    const auto okex_order = [](const char* status, const char* deal, const char* id = "10000591") {
        return std::string(R"({"order_id":)") + id + R"(,"amount":0.5,"deal_amount":)" + deal +
               R"(,"status":)" + status + "}";
    };
    // OKEX answers wrap the element in an orders array under result true. The lambda captures
    // okex_order by reference to reuse it. Statuses 0, 1 and 4 are Open, 2 is Filled, -1 is
    // EndedUnfilled, and 3 is unknown. Error code 10009 is UnknownToExchange. Result false is
    // unreadable even with orders, as is an empty orders array.
    const auto okex = [&](const char* status, const char* deal, const char* id = "10000591") {
        return R"({"result":true,"orders":[)" + okex_order(status, deal, id) + "]}";
    };
    // These reason texts are compared byte for byte with state.reason. The variable names say
    // which check each text belongs to: an id or symbol that differs, a Filled state with no
    // positive amount, a negative amount, an amount above the order's, and the exchange saying it
    // has no such order.
    const char* other = "交易所返回的订单号不符";
    const char* filled_nothing = "交易所称完全成交，成交量却不大于0";
    const char* negative = "交易所返回的成交量小于0";
    const char* above = "交易所返回的成交量大于订单数量";
    const char* unknown = "交易所称没有此订单";
    // Fill bounds: Filled with 0 gives filled_nothing, 7 against an order of 0.5 gives above, and
    // a negative fill gives negative. Huobi's 0.5000000000001 is still within bounds. For a market
    // buy, the money filled is checked against the amount of 10 (10.00 passes, 15 is above) while
    // 20 coins pass. A sell-limit's cash of 3250 is not bounded, but its coins are. A Huobi fill
    // of "abc" leaves Filled with an empty amount.
    const std::vector<Case> cases = {
        {ReadOrderStateHuobi, huobi("pre-submitted", R"("0.0")"), Kind::Open, "0.0"},
        {ReadOrderStateHuobi, huobi("submitting", R"("0.0")"), Kind::Open, "0.0"},
        {ReadOrderStateHuobi, huobi("submitted", R"("0.0")"), Kind::Open, "0.0"},
        {ReadOrderStateHuobi, huobi("partial-filled", R"("0.2")"), Kind::Open, "0.2"},
        {ReadOrderStateHuobi, huobi("canceling", R"("0.2")"), Kind::Open, "0.2"},
        {ReadOrderStateHuobi, huobi("filled", R"("0.5")"), Kind::Filled, "0.5"},
        {ReadOrderStateHuobi, huobi("canceled", R"("0.0")"), Kind::EndedUnfilled, "0.0"},
        {ReadOrderStateHuobi, huobi("partial-canceled", R"("0.2")"), Kind::EndedUnfilled, "0.2"},
        {ReadOrderStateHuobi,
         R"({"status":"ok","data":{"id":59378,"filled-amount":"0.3","state":"partial-canceled"}})",
         Kind::EndedUnfilled, "0.3"},
        {ReadOrderStateHuobi, huobi("filled", R"("abc")"), Kind::Filled, ""},  // no amount: none named
        {ReadOrderStateHuobi, huobi("created", R"("0.0")"), Kind::Unreadable, "",
         "交易所返回未知订单状态：created"},
        {ReadOrderStateHuobi, huobi("FILLED", R"("0.5")"), Kind::Unreadable, "",
         "交易所返回未知订单状态：FILLED"},
        {ReadOrderStateHuobi,
         R"({"status":"error","err-code":"base-record-invalid","err-msg":"记录无效","data":null})",
         Kind::UnknownToExchange, "", unknown},
        // The code Huobi's error table names for a query of an order it does not have.
        {ReadOrderStateHuobi,
         R"({"status":"error","err-code":"order-queryorder-invalid","err-msg":"query order not exist","data":null})",
         Kind::UnknownToExchange, "", unknown},
        {ReadOrderStateHuobi,
         R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid","data":null})",
         Kind::Unreadable, "", "api-signature-not-valid：Signature not valid"},
        {ReadOrderStateHuobi, R"({"status":"ok","data":{"id":59378}})", Kind::Unreadable, "",
         "交易所应答无法识别"},
        {ReadOrderStateHuobi, "", Kind::Unreadable, "", "交易所无应答"},
        {ReadOrderStateHuobi, huobi("filled", R"("0.5")", "59379"), Kind::Unreadable, "", other},
        {ReadOrderStateHuobi, huobi("filled", R"("0.5")", R"("59378")"), Kind::Filled, "0.5"},
        {ReadOrderStateHuobi, R"({"status":"ok","data":{"field-amount":"0.5","state":"filled"}})",
         Kind::Unreadable, "", other},
        {ReadOrderStateHuobi, huobi("filled", R"("0.0")"), Kind::Unreadable, "", filled_nothing},
        {ReadOrderStateHuobi, huobi("filled", R"("7")"), Kind::Unreadable, "", above},
        {ReadOrderStateHuobi, huobi("partial-canceled", R"("7")"), Kind::Unreadable, "", above},
        {ReadOrderStateHuobi, huobi("partial-filled", R"("-0.1")"), Kind::Unreadable, "", negative},
        // The exchange's rounding is no excess.
        {ReadOrderStateHuobi, huobi("filled", R"("0.5000000000001")"), Kind::Filled, "0.5000000000001"},
        // A market buy's amount is money: its money filled is what must fit, not its coins.
        {ReadOrderStateHuobi,
         R"({"status":"ok","data":{"id":59378,"field-amount":"20","field-cash-amount":"10.00","state":"filled"}})",
         Kind::Filled, "20", "", "buy-market", "10"},
        {ReadOrderStateHuobi,
         R"({"status":"ok","data":{"id":59378,"field-amount":"0.5","field-cash-amount":"15","state":"filled"}})",
         Kind::Unreadable, "", above, "buy-market", "10"},
        {ReadOrderStateHuobi,
         R"({"status":"ok","data":{"id":59378,"field-amount":"0.5","field-cash-amount":"3250","state":"filled"}})",
         Kind::Filled, "0.5", "", "sell-limit", "0.5"},

        {ReadOrderStateBinance, binance("NEW", "0.00000000"), Kind::Open, "0.00000000"},
        {ReadOrderStateBinance, binance("PARTIALLY_FILLED", "0.20000000"), Kind::Open, "0.20000000"},
        {ReadOrderStateBinance, binance("PENDING_CANCEL", "0.20000000"), Kind::Open, "0.20000000"},
        {ReadOrderStateBinance, binance("FILLED", "0.50000000"), Kind::Filled, "0.50000000"},
        {ReadOrderStateBinance, binance("CANCELED", "0.20000000"), Kind::EndedUnfilled, "0.20000000"},
        {ReadOrderStateBinance, binance("REJECTED", "0.00000000"), Kind::EndedUnfilled, "0.00000000"},
        {ReadOrderStateBinance, binance("EXPIRED", "0.10000000"), Kind::EndedUnfilled, "0.10000000"},
        {ReadOrderStateBinance, binance("EXPIRED_IN_MATCH", "0.00000000"), Kind::EndedUnfilled, "0.00000000"},
        {ReadOrderStateBinance, binance("filled", "0.50000000"), Kind::Unreadable, "",
         "交易所返回未知订单状态：filled"},
        {ReadOrderStateBinance, R"({"code":-2013,"msg":"Order does not exist."})", Kind::UnknownToExchange,
         "", unknown},
        {ReadOrderStateBinance, R"({"code":-1022,"msg":"Signature for this request is not valid."})",
         Kind::Unreadable, "", "-1022：Signature for this request is not valid."},
        {ReadOrderStateBinance, binance("FILLED", "0.50000000", "29"), Kind::Unreadable, "", other},
        {ReadOrderStateBinance, binance("FILLED", "0.50000000", "28", "ETHUSDT"), Kind::Unreadable, "",
         other},
        {ReadOrderStateBinance, binance("FILLED", "0.00000000"), Kind::Unreadable, "", filled_nothing},
        {ReadOrderStateBinance, binance("FILLED", "7.00000000"), Kind::Unreadable, "", above},
        {ReadOrderStateBinance, binance("CANCELED", "-0.10000000"), Kind::Unreadable, "", negative},
        {ReadOrderStateBinance,
         R"({"symbol":"BTCUSDT","orderId":28,"executedQty":"20.00000000","cummulativeQuoteQty":"10.00000000","status":"FILLED"})",
         Kind::Filled, "20.00000000", "", "buy-market", "10"},
        {ReadOrderStateBinance,
         R"({"symbol":"BTCUSDT","orderId":28,"executedQty":"0.5","cummulativeQuoteQty":"15.00000000","status":"FILLED"})",
         Kind::Unreadable, "", above, "buy-market", "10"},

        {ReadOrderStateFcoin, fcoin("submitted", "0.0"), Kind::Open, "0.0"},
        {ReadOrderStateFcoin, fcoin("partial_filled", "0.2"), Kind::Open, "0.2"},
        {ReadOrderStateFcoin, fcoin("pending_cancel", "0.2"), Kind::Open, "0.2"},
        {ReadOrderStateFcoin, fcoin("filled", "0.5"), Kind::Filled, "0.5"},
        {ReadOrderStateFcoin, fcoin("canceled", "0.0"), Kind::EndedUnfilled, "0.0"},
        {ReadOrderStateFcoin, fcoin("partial_canceled", "0.2"), Kind::EndedUnfilled, "0.2"},
        {ReadOrderStateFcoin, fcoin("partial-canceled", "0.2"), Kind::Unreadable, "",
         "交易所返回未知订单状态：partial-canceled"},
        {ReadOrderStateFcoin, R"({"status":3008,"msg":"订单不存在"})", Kind::UnknownToExchange, "", unknown},
        // A state under an error status is no state.
        {ReadOrderStateFcoin, R"({"status":6005,"data":{"state":"filled"}})", Kind::Unreadable, "",
         "错误代码：6005"},
        {ReadOrderStateFcoin, "", Kind::Unreadable, "", "交易所无应答"},
        {ReadOrderStateFcoin, fcoin("filled", "0.5", "9d18"), Kind::Unreadable, "", other},
        {ReadOrderStateFcoin, fcoin("filled", "0.0"), Kind::Unreadable, "", filled_nothing},
        {ReadOrderStateFcoin, fcoin("filled", "7"), Kind::Unreadable, "", above},
        {ReadOrderStateFcoin,
         R"({"status":0,"data":{"id":"9d17","state":"filled","filled_amount":"20","executed_value":"10.0"}})",
         Kind::Filled, "20", "", "buy-market", "10"},
        {ReadOrderStateFcoin,
         R"({"status":0,"data":{"id":"9d17","state":"filled","filled_amount":"0.5","executed_value":"15"}})",
         Kind::Unreadable, "", above, "buy-market", "10"},

        {ReadOrderStateOkex, okex("0", "0"), Kind::Open, "0"},
        {ReadOrderStateOkex, okex("1", "0.2"), Kind::Open, "0.2"},
        {ReadOrderStateOkex, okex("4", "0.2"), Kind::Open, "0.2"},
        {ReadOrderStateOkex, okex("2", "0.5"), Kind::Filled, "0.5"},
        {ReadOrderStateOkex, okex(R"("2")", "0.5"), Kind::Filled, "0.5"},
        {ReadOrderStateOkex, okex("-1", "0"), Kind::EndedUnfilled, "0"},
        {ReadOrderStateOkex, okex("-1", "0.2"), Kind::EndedUnfilled, "0.2"},
        {ReadOrderStateOkex, okex("3", "0.5"), Kind::Unreadable, "", "交易所返回未知订单状态：3"},
        {ReadOrderStateOkex, R"({"result":true,"orders":[]})", Kind::Unreadable, "", "交易所应答无法识别"},
        {ReadOrderStateOkex, R"({"result":false,"error_code":10009})", Kind::UnknownToExchange, "", unknown},
        {ReadOrderStateOkex, R"({"result":false,"error_code":10007})", Kind::Unreadable, "",
         "错误代码：10007"},
        {ReadOrderStateOkex, R"({"result":false,"orders":[{"status":2}]})", Kind::Unreadable, "",
         "交易所应答无法识别"},
        {ReadOrderStateOkex, okex("2", "0.5", "10000592"), Kind::Unreadable, "", other},
        // Ours is the element with our id, not the first.
        {ReadOrderStateOkex,
         R"({"result":true,"orders":[)" + okex_order("2", "0.5", "10000592") + "," + okex_order("0", "0") +
             "]}",
         Kind::Open, "0"},
        {ReadOrderStateOkex,
         R"({"result":true,"orders":[)" + okex_order("2", "0.5", "10000592") + "," +
             okex_order("2", "0.5", "10000593") + "]}",
         Kind::Unreadable, "", other},
        {ReadOrderStateOkex, okex("2", "0"), Kind::Unreadable, "", filled_nothing},
        {ReadOrderStateOkex, okex("2", "7"), Kind::Unreadable, "", above},
        {ReadOrderStateOkex, okex("-1", "-0.2"), Kind::Unreadable, "", negative},
        // A market buy names no money filled: no upper bound for it.
        {ReadOrderStateOkex, okex("2", "20"), Kind::Filled, "20", "", "buy-market", "10"},
    };
    // The asked id matches each lambda's default id. Huobi is the default choice, so any other
    // reader must be listed here.
    for (const Case& c : cases) {
        std::string id = "59378";
        if (c.read == ReadOrderStateBinance) id = "28";
        if (c.read == ReadOrderStateFcoin) id = "9d17";
        if (c.read == ReadOrderStateOkex) id = "10000591";
        // The AskedOrder is brace-built from id, pair, type and amount, and the reader checks the
        // answer against all of them.
        const OrderState state = c.read(c.answer, {id, btc_usdt, c.type, c.amount});
        EXPECT_EQ(state.kind, c.kind) << c.answer;
        // filledCoins is compared as text, so the exchange's own spelling, trailing zeros
        // included, must survive.
        EXPECT_EQ(state.filledCoins, c.filled) << c.answer;
        EXPECT_EQ(state.reason, c.reason) << c.answer;
        // Open, Unreadable and UnknownToExchange all count as in flight: an order the exchange
        // denies, or whose answer cannot be read, is still treated as possibly live. Only Filled
        // and EndedUnfilled are not.
        EXPECT_EQ(state.inFlight(),
                  c.kind == Kind::Open || c.kind == Kind::Unreadable || c.kind == Kind::UnknownToExchange)
            << c.answer;
        // Whenever a state is not unreadable, the state word kept must be non-empty and occur
        // verbatim in the answer, such as "partial-filled" or OKEX's "2".
        if (!state.unreadable()) {
            EXPECT_FALSE(state.exchangeState.empty()) << c.answer;
            EXPECT_NE(c.answer.find(state.exchangeState), std::string::npos) << c.answer;
        }
    }
}

// A market buy of 10 usdt that ended after part of its money was spent: each reader gives the
// coins bought and the money they cost, two figures that differ (OKEX names no money: its coins
// times their average price).
TEST(AnswerReadersTest, AMarketBuysPartialFillCarriesItsCoinsAndItsMoney) {
    // Each case: a market buy of 10 usdt ended after spending part of its money, with the coins
    // and money texts each reader must give.
    const vantorel::TradingPair btc_usdt{"btc", "usdt"};
    struct Case {
        StateReader read;
        const char* id;
        // The answers also carry members such as type, side and avg_price. Binance's origQty of 0
        // is not used as a bound, since the asked amount of 10 is passed separately.
        const char* answer;
        const char* coins;
        const char* money;
    } cases[] = {
        {ReadOrderStateHuobi, "59378",
         R"({"status":"ok","data":{"id":59378,"symbol":"btcusdt","amount":"10","type":"buy-market",)"
         R"("field-amount":"0.0007","field-cash-amount":"5.0","state":"partial-canceled"}})",
         "0.0007", "5.0"},
        {ReadOrderStateBinance, "28",
         R"({"symbol":"BTCUSDT","orderId":28,"origQty":"0.00000000","executedQty":"0.00070000",)"
         R"("cummulativeQuoteQty":"5.00000000","status":"EXPIRED","type":"MARKET","side":"BUY"})",
         "0.00070000", "5.00000000"},
        {ReadOrderStateFcoin, "9d17",
         R"({"status":0,"data":{"id":"9d17","amount":"10","type":"market","side":"buy",)"
         R"("state":"partial_canceled","filled_amount":"0.0007","executed_value":"5.0"}})",
         "0.0007", "5.0"},
        {ReadOrderStateOkex, "10000591",
         R"({"result":true,"orders":[{"order_id":10000591,"amount":10,"avg_price":7000,"deal_amount":0.0007,)"
         R"("status":-1,"type":"buy_market"}]})",
         "0.0007", "4.9"},
    };
    for (const Case& c : cases) {
        // The asked order is a buy-market of 10 and its ids match each answer, so no "other"
        // reason can arise.
        const OrderState state = c.read(c.answer, {c.id, btc_usdt, "buy-market", "10"});
        // partial-canceled, partial_canceled, EXPIRED and -1 all end unfilled. The reason is
        // streamed to show why a read failed.
        EXPECT_TRUE(state.endedUnfilled()) << c.answer << " " << state.reason;
        EXPECT_EQ(state.filledCoins, c.coins) << c.answer;
        // filledMoney keeps the exchange's text ("5.00000000" from Binance), while OKEX's is the
        // computed "4.9".
        EXPECT_EQ(state.filledMoney, c.money) << c.answer;
    }
}

// The exchange's answer that it has no such order comes with an HTTP error status on Binance and
// FCoin: it is still that answer. Other error statuses stay unreadable with their reason.
TEST(AnswerReadersTest, NoSuchOrderUnderAnErrorStatus) {
    using http::TransferStage;
    // Id 28 matches Binance's order id. FCoin's case below passes its own asked order with id
    // "9d17".
    const AskedOrder asked{"28", {"btc", "usdt"}, "buy-limit", "0.5"};
    // Builds a reply whose transfer was answered with the given HTTP status. The two trailing
    // members are left empty.
    const auto reply = [](int status, const char* body) {
        return ExchangeReply{body, {TransferStage::kAnswered, status, {}, {}}};
    };
    // An HTTP 400 whose body is Binance's -2013 still reads as unknown to the exchange, not as
    // unreadable.
    EXPECT_TRUE(ReadStateReply(reply(400, R"({"code":-2013,"msg":"Order does not exist."})"),
                               ReadOrderStateBinance, asked)
                    .unknownToExchange());
    EXPECT_TRUE(ReadStateReply(reply(400, R"({"status":3008,"msg":"order not found"})"), ReadOrderStateFcoin,
                               {"9d17", {"btc", "usdt"}, "buy-limit", "0.5"})
                    .unknownToExchange());
    // A server error says nothing sure of the order.
    EXPECT_EQ(ReadStateReply(reply(503, R"({"code":-2013,"msg":"Order does not exist."})"),
                             ReadOrderStateBinance, asked),
              OrderState::Unreadable("-2013：Order does not exist."));
    // A state under an error status is no state.
    EXPECT_EQ(ReadStateReply(
                  reply(400, R"({"symbol":"BTCUSDT","orderId":28,"executedQty":"0.5","status":"FILLED"})"),
                  ReadOrderStateBinance, asked),
              OrderState::Unreadable("交易所返回HTTP 400"));
}

// Huobi and FCoin join the pair in lower case, Binance joins it in upper case, and OKEX joins it
// with an underscore.
TEST(AnswerReadersTest, SymbolForms) {
    const vantorel::TradingPair pair{"btc", "usdt"};
    EXPECT_EQ(HuobiSymbol(pair), "btcusdt");
    EXPECT_EQ(BinanceSymbol(pair), "BTCUSDT");
    EXPECT_EQ(FcoinSymbol(pair), "btcusdt");
    EXPECT_EQ(OkexSymbol(pair), "btc_usdt");
}

TEST(AnswerReadersTest, SharedHelpers) {
    // SameCoin ignores case but compares whole texts, so "btc" is not "btcc".
    EXPECT_TRUE(SameCoin("btc", "BTC"));
    EXPECT_FALSE(SameCoin("btc", "btcc"));
    EXPECT_DOUBLE_EQ(AnswerNumber("3500.12"), 3500.12);
    // AnswerNumber gives 0 for "null", where AmountOf below gives nullopt. AnswerNumber cannot
    // tell "no number" from zero.
    EXPECT_DOUBLE_EQ(AnswerNumber("null"), 0);
    // Cuts rather than rounds, and keeps trailing zeros so exactly six decimals remain:
    // "1234.56789012" becomes "1234.567890".
    EXPECT_EQ(CutToSixText("1234.56789012"), "1234.567890");
    // FindUsdtAmount looks up the element whose key member is USDT in the named array and cuts its
    // amount to 6 decimals: "0.1234567" becomes "0.123456".
    EXPECT_EQ(
        FindUsdtAmount(R"({"balances":[{"asset":"BTC","free":"1"},{"asset":"USDT","free":"0.1234567"}]})",
                       "balances", "asset", "free"),
        "0.123456");
    // No USDT element gives an empty text. An amount that is no number, a missing amount or an
    // error answer gives nullopt, so the two failure kinds differ.
    EXPECT_EQ(FindUsdtAmount(R"({"balances":[{"asset":"BTC","free":"1"}]})", "balances", "asset", "free"),
              "");
    EXPECT_EQ(FindUsdtAmount(R"({"balances":[{"asset":"USDT","free":"n/a"}]})", "balances", "asset", "free"),
              std::nullopt);
    EXPECT_EQ(FindUsdtAmount(R"({"balances":[{"asset":"USDT"}]})", "balances", "asset", "free"),
              std::nullopt);
    EXPECT_EQ(FindUsdtAmount(R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})",
                             "balances", "asset", "free"),
              std::nullopt);
    // AmountOf accepts decimals, integers, exponents, a sign and a leading dot. It rejects empty
    // text, trailing junk, "null", "1e", a lone ".", a leading space and "inf". The temporary
    // vector lives for the whole loop.
    for (const auto& [text, amount] :
         std::vector<std::pair<const char*, std::optional<double>>>{{"0.50000000", 0.5},
                                                                    {"12", 12},
                                                                    {"1e-08", 1e-8},
                                                                    {"-0.5", -0.5},
                                                                    {".5", 0.5},
                                                                    {"", std::nullopt},
                                                                    {"abc", std::nullopt},
                                                                    {"0.5abc", std::nullopt},
                                                                    {"null", std::nullopt},
                                                                    {"1e", std::nullopt},
                                                                    {".", std::nullopt},
                                                                    {" 1", std::nullopt},
                                                                    {"inf", std::nullopt}}) {
        // Optionals compare exactly, so "1e-08" must parse to the same double as the literal 1e-8.
        EXPECT_EQ(AmountOf(text), amount) << text;
    }
    // Truncation, not rounding: 12.3456 to two places gives "12.34", where rounding would give
    // 12.35.
    EXPECT_EQ(OrderNumberText("12.3456", 2), "12.34");
    // With 0 places no decimal point is kept, so "3.7" becomes "3". An empty text below becomes
    // "0".
    EXPECT_EQ(OrderNumberText("3.7", 0), "3");
    EXPECT_EQ(OrderNumberText("", 2), "0");
}

// Why a read could not be read, from each exchange's error form, byte for byte.
TEST(AnswerReadersTest, UnreadableAnswerReasons) {
    // An empty answer gets the no-answer text. A page, or JSON with no error form, gets the
    // unrecognized text. Exchange errors join code and message with a full-width colon. A code
    // alone gets the code-only form, and OKEX's error_code always takes that form.
    const std::pair<const char*, const char*> cases[] = {
        {"", "交易所无应答"},
        {"<html><body>502 Bad Gateway</body></html>", "交易所应答无法识别"},
        {R"({"status":"ok","data":{}})", "交易所应答无法识别"},
        {R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid","data":null})",
         "api-signature-not-valid：Signature not valid"},
        {R"({"status":"error","err-code":"login-required","data":null})", "错误代码：login-required"},
        {R"({"code":-1003,"msg":"Too many requests."})", "-1003：Too many requests."},
        {R"({"code":-1022})", "错误代码：-1022"},
        {R"({"status":6005,"msg":"api signature not valid"})", "6005：api signature not valid"},
        {R"({"result":false,"error_code":10007})", "错误代码：10007"},
    };
    for (const auto& [answer, reason] : cases) EXPECT_EQ(UnreadableAnswerReason(answer), reason) << answer;

    // With the reply: a page of an HTTP error says its status; the exchange's own reason wins.
    using http::TransferStage;
    // A reply as the transfer left it: the stage reached, the HTTP status, the body, and the
    // reason expected from UnreadableReplyReason.
    struct Reply {
        TransferStage stage;
        int status;
        const char* body;
        const char* reason;
    };
    // A non-2xx status with no exchange error body reports its status, as for 502, 504 and even
    // 302. On 429 Binance's own code and message win. Under 200 the body decides. kNoAnswer and
    // kCutShort give the no-answer text whatever the status.
    const Reply replies[] = {
        {TransferStage::kAnswered, 502, "<html><body>502 Bad Gateway</body></html>", "交易所返回HTTP 502"},
        {TransferStage::kAnswered, 504, "", "交易所返回HTTP 504"},
        {TransferStage::kAnswered, 302, "", "交易所返回HTTP 302"},
        {TransferStage::kAnswered, 429, R"({"code":-1003,"msg":"Too many requests."})",
         "-1003：Too many requests."},
        {TransferStage::kAnswered, 200, "<html></html>", "交易所应答无法识别"},
        {TransferStage::kAnswered, 200, "", "交易所无应答"},
        {TransferStage::kNoAnswer, 0, "", "交易所无应答"},
        {TransferStage::kCutShort, 200, "", "交易所无应答"},
    };
    for (const Reply& r : replies) {
        // The body comes first, then the transfer: stage, status and two empty members.
        const ExchangeReply reply{r.body, {r.stage, r.status, {}, {}}};
        EXPECT_EQ(UnreadableReplyReason(reply), r.reason) << r.status << " " << r.body;
    }

    // A request that never left says why no connection was made; only a request that went out
    // unanswered is "交易所无应答".
    using platform::ConnectFailure;
    // For a request never sent, each ConnectFailure maps to a fixed reason. The curl-style detail
    // of kRefused is dropped. kOther appends its detail, kNone gives the bare no-connection text,
    // and a kOther carrying platform::kStoppedDetail gives the no-answer text instead.
    const std::tuple<ConnectFailure, const char*, const char*> unsent[] = {
        {ConnectFailure::kRefused, "Couldn't connect to server", "无法连接到交易所：连接被拒绝"},
        {ConnectFailure::kUnreachable, "", "无法连接到交易所：网络不可达"},
        {ConnectFailure::kTimedOut, "", "无法连接到交易所：连接超时"},
        {ConnectFailure::kNameNotFound, "", "无法连接到交易所：找不到服务器"},
        {ConnectFailure::kCertificate, "", "无法连接到交易所：证书验证失败"},
        {ConnectFailure::kTrustFiles, "", "无法连接到交易所：无法读取证书文件"},
        {ConnectFailure::kTls, "", "无法连接到交易所：安全连接失败"},
        {ConnectFailure::kProxyRefused, "", "代理服务器拒绝连接"},
        {ConnectFailure::kProxyUnreachable, "", "无法连接到代理服务器"},
        {ConnectFailure::kOther, "bad URL", "无法连接到交易所：bad URL"},
        {ConnectFailure::kNone, "", "无法连接到交易所"},
        {ConnectFailure::kOther, platform::kStoppedDetail, "交易所无应答"},
    };
    for (const auto& [connect, detail, reason] : unsent) {
        // Starts from a default reply and sets only the transfer members read for a request never
        // sent.
        ExchangeReply reply;
        reply.transfer.stage = TransferStage::kNeverSent;
        reply.transfer.detail = detail;
        reply.transfer.connect = connect;
        EXPECT_EQ(UnreadableReplyReason(reply), reason) << detail;
        // IsNoConnectionReason must hold for every reason here except kNoAnswerText, including the
        // two proxy texts, which lack the exchange prefix the others share.
        EXPECT_EQ(IsNoConnectionReason(reason), reason != std::string(kNoAnswerText)) << reason;
    }
    // With an empty first argument, RefusalText gives the second unchanged, and both empty give
    // empty.
    EXPECT_EQ(RefusalText("", "busy"), "busy");
    EXPECT_EQ(RefusalText("", ""), "");
}

}  // namespace
}  // namespace exchanges
