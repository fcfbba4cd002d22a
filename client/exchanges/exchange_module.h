// The table of operations every exchange module fills: one per exchange (huobi.cpp, binance.cpp,
// fcoin.cpp, okex.cpp), chosen once from the linked exchange's name by FindExchange. The routers
// (exchange_routers.h), the monitors and order placement call through it and compare no names.
//
// Every operation takes the account it works for, so one operation never spans two links. The
// tables are constant and live for the whole program; any thread may use them.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/exchanges/account_read.h"
#include "client/exchanges/candles.h"
#include "client/exchanges/exchange_account.h"
#include "client/exchanges/exchange_state.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/limit_rules.h"
#include "client/exchanges/order_outcome.h"
#include "client/exchanges/order_state.h"
#include "client/store/task_record.h"

namespace exchanges {

// One order as order placement hands it to a module: the texts already cut to the pair's
// decimals, the caller's own texts beside them.
struct OrderTicket {
    std::string orderType;  // "buy-market", "buy-limit", "sell-market", "sell-limit"
    std::string side;       // "buy" / "sell"
    std::string kind;       // "market" / "limit"
    std::string amount;     // cut to the amount decimals
    std::string price;      // cut to the price decimals ("0" for a market order)
    std::string givenAmount;
    std::string givenPrice;
    PairPrecision precision;
    vantorel::TradingPair pair;
};

// What one exchange's answer to an order says, when it can be read.
struct OrderReading {
    OrderOutcome outcome;
    bool understood = false;  // the answer is one of the exchange's own forms
};

// How a module sends one order and reads its answer.
struct OrderPlan {
    std::string attribute;                // the order type as sent, for the error log
    std::string notSent;                  // when not empty: nothing can be sent, and why
    std::function<ExchangeReply()> send;  // signs and sends one request; never retries
    OrderReading (*read)(std::string_view answer) = nullptr;
};

// One index ticker request: the symbol asked and the slot its quote fills.
struct IndexRequest {
    const char* symbol;
    size_t slot;
};

// Which web page of a pair the browser opens.
enum class ExchangePage { Market, Orders };

struct ExchangeModule {
    const char* name;  // the CurrentExchange text: "火币网", "币安网", "FCoin网", "OKEX网"

    // --- Reads for the routers (retries of empty answers inside).
    // Unreadable, with the reason, when no answer of 2xx holds a price other than 0.
    PriceRead (*tickerPrice)(const ExchangeAccount&, const vantorel::TradingPair&);
    // Unreadable when the answer is not the account's balance list (see account_read.h).
    BalanceRead (*coinBalance)(const ExchangeAccount&, const vantorel::TradingPair&);
    // One request for the state of an accepted order, read by the exchange's documented states
    // (order_state.h) and checked against the order asked; unreadable, with the reason, for
    // anything else. Never asked again here.
    OrderState (*orderState)(const ExchangeAccount&, const AskedOrder&);

    // --- The balance monitor: the available USDT cut to 6 decimals, "" when the account lists
    // none, unreadable when the reads failed. builtInSymbols: the symbol data is a table in the
    // program, read in every pass.
    AccountRead<std::string> (*usdtBalance)(const ExchangeAccount&);
    bool builtInSymbols;
    // One request for the symbol list, reduced to the pairs' decimals; nullopt when it failed or
    // held no symbol. Null for a built-in table.
    std::optional<SymbolPrecisionList> (*fetchSymbols)(const ExchangeAccount&);
    // The pair's decimals from the published symbol data; nullopt when it holds none for the pair.
    std::optional<PairPrecision> (*pairPrecision)(const vantorel::TradingPair&);

    // --- Orders.
    OrderPlan (*planOrder)(const ExchangeAccount&, const OrderTicket&);

    // --- Candles: one request (its body "" when it failed), read by the layout.
    ExchangeReply (*fetchCandles)(const ExchangeAccount&, const vantorel::TradingPair&,
                                  const std::string& period, const std::string& count);
    CandleLayout candleLayout;
    std::array<const char*, kKlinePeriodCount> periodCodes;  // by KlinePeriod; nullptr: no such interval

    // --- Index tickers: the slots' coin names, the requests in order, one request's quote.
    std::array<const char*, kIndexQuoteCount> indexCoins;
    std::array<IndexRequest, kIndexQuoteCount> indexRequests;
    IndexQuote (*indexQuote)(const ExchangeAccount&, const std::string& symbol);

    // --- The shell: the pair's web page, and whether a market sell's amount is money (its caption
    // "每次卖出（元）") as on Huobi, or always a quantity.
    std::string (*webPage)(const vantorel::TradingPair&, ExchangePage);
    bool marketSellInMoney;

    // --- Its request limits as its documentation gives them (limit_rules.h), each figure's source
    // beside it in the module; every request the module makes has its rule there.
    ExchangeLimitRules limits;
};

// The module of an exchange name; nullptr for any other text (the empty one included).
const ExchangeModule* FindExchange(std::string_view name);

// The four modules (each defined in its own file).
const ExchangeModule& HuobiModule();
const ExchangeModule& BinanceModule();
const ExchangeModule& FcoinModule();
const ExchangeModule& OkexModule();

}  // namespace exchanges
