// What every exchange module uses to read its answers: coin comparison, numbers from answer
// texts (never through the C locale), element paths of an answer's arrays. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/data/json_document.h"
#include "client/exchanges/account_read.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/order_state.h"

namespace exchanges {

// True when the two texts are equal with ASCII letters compared without regard to case ("btc"
// and "BTC"): coins match this way on every exchange.
bool SameCoin(std::string_view a, std::string_view b);

// The number at the start of an answer's text (full-width digits count); 0 when there is none.
double AnswerNumber(std::string_view text);

// Builds "<list>[<i>].<member>" paths for walking an answer's array without an allocation per
// element: ElementPath path("data.list"); path.At(3, "currency") -> "data.list[3].currency".
class ElementPath {
public:
    explicit ElementPath(std::string_view list);
    // The path of member `member` of element `index`; valid until the next call.
    std::string_view At(int32_t index, std::string_view member);

private:
    std::string m_text;
    size_t m_prefix = 0;
};

// The member `amount_member`, cut to 6 decimals, of the first element of the array `list` whose
// `name_member` is USDT (any letter case) and, when `type` is given, whose "type" equals it; ""
// when there is none; nullopt when the answer holds no such array or that member is no amount
// (AmountOf).
std::optional<std::string> FindUsdtAmount(std::string_view answer, const char* list, const char* name_member,
                                          const char* amount_member, const char* type = nullptr);

// An exchange's refusal as people read it: "<code>：<message>"; kErrorCodePrefix + code without a
// message; the message alone without a code; "" without either.
inline constexpr const char* kErrorCodePrefix = "错误代码：";
std::string RefusalText(std::string_view code, std::string_view message);

// Why an answer that is not the form a read expects could not be read: kNoAnswerText for an empty
// one; the exchange's code and message (RefusalText) of an error answer in any of the four
// exchanges' forms ({"status":"error","err-code":..,"err-msg":..}, {"code":..,"msg":..},
// {"status":<number>,"msg":..}, {"result":false,"error_code":..}); else kUnreadableAnswerText.
std::string UnreadableAnswerReason(std::string_view answer);

// The reason of an answer with an HTTP error status that names no reason of the exchange's own
// (an error page of the exchange's web server): "交易所返回HTTP " + status.
std::string HttpStatusText(int status);

// Why a request that never left could not be sent, by what the transport saw of the connection:
// the proxy's words alone (http::kProxyRefusedText, http::kProxyUnreachableText), or
// kNoConnectionText + "：" + the words of what failed (http::ConnectFailureWords; the transport's
// own sentence when it could not tell); kNoAnswerText for a read ended by a stop.
std::string NotSentReason(const http::TransferReport& transfer);
// True for a reason NotSentReason gives of a failed connection.
bool IsNoConnectionReason(std::string_view reason);

// Why a read's reply could not be read: the pause's reason for a request turned away by a
// rate-limit pause (request_pause.h); NotSentReason for a request that never left (no
// connection); kNoAnswerText when the request went out and no complete answer came; the
// exchange's own reason (UnreadableAnswerReason) when the body names one; HttpStatusText for any
// other answer of status 300 or more; else UnreadableAnswerReason of the body.
std::string UnreadableReplyReason(const ExchangeReply& reply);

// `value` as read from `answer`, or unreadable with the answer's reason when the reader found
// none.
template <class T>
AccountRead<T> ReadFrom(std::optional<T> value, std::string_view answer) {
    if (value) return AccountRead<T>::Read(std::move(*value));
    return AccountRead<T>::Unreadable(UnreadableAnswerReason(answer));
}

// `value` as read from the reply's body, taken only from a complete answer of status 2xx; else
// unreadable with UnreadableReplyReason.
template <class T>
AccountRead<T> ReadFrom(std::optional<T> value, const ExchangeReply& reply) {
    const int status = reply.transfer.status;
    if (value && reply.transfer.stage == http::TransferStage::kAnswered && status >= 200 && status < 300)
        return AccountRead<T>::Read(std::move(*value));
    return AccountRead<T>::Unreadable(UnreadableReplyReason(reply));
}

// What a ticker reply gives: the `price` its reader found in the body (0: none), readable only
// from a complete answer of status 2xx and when not 0; else unreadable with UnreadableReplyReason,
// pairUnknown when `names_no_pair` (the exchange's own test of its body) says the exchange lists
// no such pair.
PriceRead PriceFromReply(double price, const ExchangeReply& reply,
                         bool (*names_no_pair)(std::string_view answer));

// `text` read as an amount of an exchange's answer: the whole text is one decimal number
// ("0.50000000", "12", "1e-08", "-0.5"); nullopt for "", a word, a number followed by anything.
std::optional<double> AmountOf(std::string_view text);

// The member at `path` as the exchange wrote it when it is an amount (AmountOf), a quoted one
// without its quotes; "" when it is missing or no amount.
std::string AmountText(const data::JsonDocument& doc, std::string_view path);

// --- Order states ---

// The reason of a state word an exchange does not document: kUnknownOrderStatePrefix + word.
inline constexpr const char* kUnknownOrderStatePrefix = "交易所返回未知订单状态：";

// One documented state word of an exchange and what it says of the order.
struct StateWord {
    std::string_view word;
    OrderState::Kind kind;
};

// The state `word` names by `table`, with the coins and the money filled; unreadable
// (kUnknownOrderStatePrefix) for a word the table lacks, the empty one included.
OrderState StateOfWord(std::string_view word, std::span<const StateWord> table, std::string filled_coins,
                       std::string filled_money = {});

// The reasons of a state answer that is not about the order asked, or contradicts itself.
inline constexpr const char* kOtherOrderText = "交易所返回的订单号不符";
inline constexpr const char* kFilledNothingText = "交易所称完全成交，成交量却不大于0";
inline constexpr const char* kNegativeFilledText = "交易所返回的成交量小于0";
inline constexpr const char* kFilledAboveOrderText = "交易所返回的成交量大于订单数量";
// The reason of an answer that the exchange has no order of the id asked.
inline constexpr const char* kUnknownToExchangeText = "交易所称没有此订单";

// The text or number at `path` exactly as the answer writes it (an order id, an error code: a
// text without its quotes, a number as its digits); "" for anything else.
std::string AsWrittenText(const data::JsonDocument& doc, std::string_view path);

// True when the order asked is a market buy, whose amount is the money to spend.
bool AmountIsMoney(const AskedOrder& asked);

// `state` (read from an answer about the order asked) unless it contradicts itself or the order:
// unreadable with kFilledNothingText when it says filled with a filled amount not above 0,
// kNegativeFilledText for a filled amount below 0, kFilledAboveOrderText when `comparable_filled`
// (the filled amount in the unit of the order's amount: coins, the money spent for a market buy;
// "" when the exchange gives no such figure) is above the order's amount beyond the exchange's
// rounding.
OrderState CheckedFill(OrderState state, const AskedOrder& asked, std::string_view comparable_filled);

// A reader of one exchange's state answer about the order asked.
using StateReader = OrderState (*)(std::string_view answer, const AskedOrder& asked);

// The state a reply tells with `read`: a complete answer of status 2xx is read; the exchange's
// answer that it has no such order is taken also under an HTTP status below 500 (Binance and
// FCoin send it with 400); any other reply is unreadable with UnreadableReplyReason.
OrderState ReadStateReply(const ExchangeReply& reply, StateReader read, const AskedOrder& asked);

// The number of `text` cut (never rounded) to 6 decimals and read back: "0.12345678" -> 0.123456.
double CutToSixDecimals(std::string_view text);
// The same as a text: "1234.56789012" -> "1234.567890" (the digits of its "%.13g" form).
std::string CutToSixText(std::string_view text);

// `value` cut (never rounded) to `decimals` in plain decimal notation, as an order sends it:
// ("12.3456", 2) "12.34", ("3.7", 0) "3", ("0.00001234", 8) "0.00001234", ("", 2) "0".
std::string OrderNumberText(std::string_view value, int32_t decimals);

// Lower-case ASCII letters of `text`.
std::string LowerAscii(std::string_view text);

}  // namespace exchanges
