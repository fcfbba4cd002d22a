// Order placement: the pair's decimals, one module's request, the outcome of its reply, the log
// of every order that was not accepted, and the OrderResponse text at the edge.
#include "client/exchanges/order_placement.h"

#include "client/data/json_text.h"
#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_limits.h"
#include "client/exchanges/exchange_module.h"
#include "client/exchanges/order_error_log.h"
#include "client/exchanges/pass_reads.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/symbol_info.h"
#include "client/exchanges/text_encoding.h"
#include "client/store/wait_with_messages.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

using data::JsonEscaped;

// Sends the plan's request, again only while it provably never left this machine; an order that
// may have reached the exchange is never sent twice.
ExchangeReply SendUntilItLeaves(const OrderPlan& plan) {
    ExchangeReply reply;
    for (int32_t attempt = 0; attempt < kReadTries; ++attempt) {
        if (attempt > 0) {
            if (platform::StopRequested()) break;
            vantorel::WaitWithMessages(platform::GetSettings().read_retry_pause_ms, 0);
            if (platform::StopRequested()) break;
        }
        // A request held for the order-count limit is signed again and sent by the transport.
        reply = plan.send();
        if (reply.transfer.stage != http::TransferStage::kNeverSent || reply.paused) break;
    }
    return reply;
}

// What a reply says of the order. A 5xx or a redirect says nothing definite (the order may be
// booked); a 4xx is a refusal. So is a rate-limit answer (429, Binance's 418 ban): Binance
// documents 4XX answers as the sender's issue and only 5XX as an execution status UNKNOWN, and the
// others answer a breached limit with an error answer (Huobi's status error, FCoin's status 429,
// OKEX's result false), which books nothing. A request turned away by a rate-limit pause never
// left and is refused with the pause's reason. Otherwise the exchange's own answer decides, and an
// answer that is none of its forms (an HTML page, half a JSON text) leaves the order unknown.
OrderOutcome OutcomeOf(const ExchangeReply& reply, OrderReading (*read)(std::string_view)) {
    switch (reply.transfer.stage) {
        case http::TransferStage::kNeverSent:
            return OrderOutcome::Refused(reply.paused ? reply.transfer.detail : std::string(kOrderNotSentText));
        case http::TransferStage::kNoAnswer:
            return OrderOutcome::Unknown(kOrderNoAnswer);
        case http::TransferStage::kCutShort:
            return OrderOutcome::Unknown(kOrderAnswerCut);
        case http::TransferStage::kAnswered:
            break;
    }
    const int status = reply.transfer.status;
    if (status >= 500 || (status >= 300 && status < 400))
        return OrderOutcome::Unknown(HttpStatusText(status));
    if (reply.body.empty()) return OrderOutcome::Unknown(kOrderNoAnswer);
    const OrderReading reading = read(reply.body);
    if (status >= 400) {
        if (reading.understood && !reading.outcome.accepted()) return reading.outcome;
        return OrderOutcome::Refused(HttpStatusText(status));
    }
    if (!reading.understood) return OrderOutcome::Unknown(kOrderAnswerUnreadable);
    return reading.outcome;
}

// What the log keeps of an order that was not accepted: the exchange's answer as received for a
// refusal, else the reason; for an unknown order followed by what came back, if anything (of an
// answer that broke off, the part that arrived: it may name the order).
std::string LogContent(const OrderOutcome& outcome, const ExchangeReply& reply) {
    if (outcome.refused() && !reply.body.empty()) return reply.body;
    const std::string& arrived =
        reply.transfer.stage == http::TransferStage::kCutShort ? reply.transfer.received : reply.body;
    if (outcome.unknown() && !arrived.empty()) return outcome.reason + "：" + arrived;
    return outcome.reason;
}

// What an order that may be booked takes out of the account's available balances: a sale its
// coins; a limit buy its coins at its price in money; a market buy the money it names (on every
// exchange a market buy's amount is money). Amounts as sent (cut to the pair's decimals), except a
// market buy's money, taken as given: the cut can only lower it.
void NoteOrderSent(const ExchangeAccount& account, const OrderTicket& ticket) {
    if (ticket.side == "sell") {
        const double coins = platform::ParseLeadingNumber(ticket.amount);
        NoteSaleSent(account, ticket.pair, coins);
        return;
    }
    double money = 0;
    if (ticket.kind == "market") {
        money = platform::ParseLeadingNumber(ticket.givenAmount);
    } else {
        const double coins = platform::ParseLeadingNumber(ticket.amount);
        money = coins * platform::ParseLeadingNumber(ticket.price);
    }
    NoteBuySent(account, ticket.pair, money);
}

bool KnownOrderType(const std::string& order_type) {
    return order_type == kBuyMarket || order_type == kBuyLimit || order_type == kSellMarket ||
           order_type == kSellLimit;
}

}  // namespace

OrderOutcome PlaceOrderOutcome(const ExchangeAccount& account, const std::string& order_type,
                               const std::string& amount, const std::string& price,
                               const vantorel::TaskRecord& task) {
    const ExchangeModule* module = FindExchange(account.exchange);
    if (!module) return OrderOutcome::Refused(kNoExchangeText);
    if (!KnownOrderType(order_type)) return OrderOutcome::Refused(kOrderTypeUnknownText);

    OrderTicket ticket;
    ticket.orderType = order_type;
    const size_t dash = order_type.find('-');
    ticket.side = order_type.substr(0, dash);
    ticket.kind = order_type.substr(dash + 1);
    ticket.givenAmount = amount;
    ticket.givenPrice = price;
    ticket.pair = task.bz;
    const std::string currency = task.bz.coin + task.bz.quote;

    // Without the pair's decimals an order would go out cut to none (0.5 as "0"): the list is
    // loaded first (at most once per kSymbolListMaxAge), and without it nothing is sent.
    std::optional<PairPrecision> precision = module->pairPrecision(ticket.pair);
    if (!precision && !platform::StopRequested() && LoadSymbolInfoForMissingPair(account))
        precision = module->pairPrecision(ticket.pair);
    if (!precision) {
        const OrderOutcome outcome = OrderOutcome::Refused(kPrecisionMissingText);
        LogOrderError(kErrorLogObject, currency, module->name, order_type, outcome.reason,
                      "数量：" + amount + "价格：" + price);
        return outcome;
    }
    ticket.precision = *precision;
    ticket.amount = OrderNumberText(amount, precision->amountDecimals);
    ticket.price = OrderNumberText(price, precision->priceDecimals);

    const OrderPlan plan = module->planOrder(account, ticket);
    ExchangeReply reply;
    OrderOutcome outcome;
    if (!plan.notSent.empty()) {
        outcome = OrderOutcome::Refused(plan.notSent);
    } else {
        reply = SendUntilItLeaves(plan);
        outcome = OutcomeOf(reply, plan.read);
        // A refusal books nothing; an order that may be booked comes off the balance a pass keeps.
        if (outcome.accepted() || outcome.unknown()) NoteOrderSent(account, ticket);
    }
    if (!outcome.accepted()) {
        LogOrderError(kErrorLogObject, currency, module->name, plan.attribute, LogContent(outcome, reply),
                      "数量：" + ticket.amount + "价格：" + ticket.price);
    }
    return outcome;
}

std::string OrderAccepted(std::string_view order_id) {
    return "{\"status\":\"ok\",\"data\":\"" + JsonEscaped(order_id) + "\"}";
}

std::string OrderRefused(std::string_view error_text, std::string_view err_code) {
    return "{\"status\":\"error\",\"err-code\":\"" + JsonEscaped(err_code) + "\",\"err-msg\":\"" +
           JsonEscaped(error_text) + "\",\"data\":null}";
}

std::string OrderResponseOf(const OrderOutcome& outcome) {
    if (outcome.accepted()) return OrderAccepted(outcome.orderId);
    return OrderRefused(outcome.reason, outcome.errCode.empty() ? std::string_view(kOrderRefusedCode)
                                                                : std::string_view(outcome.errCode));
}

std::string PlaceOrder(const std::string& order_type, const std::string& amount, const std::string& price,
                       const vantorel::TaskRecord& task) {
    const ExchangeAccount account = LinkedAccount();
    if (!FindExchange(account.exchange)) return {};
    return OrderResponseOf(PlaceOrderOutcome(account, order_type, amount, price, task));
}

}  // namespace exchanges
