// Shared readers of exchange answers. See answer_reading.h.
#include "client/exchanges/answer_reading.h"

#include <charconv>
#include <initializer_list>

#include "client/data/json_document.h"
#include "client/http/connect_failure_text.h"
#include "client/store/flag_texts.h"
#include "client/store/number_texts.h"
#include "platform/number_text.h"

namespace exchanges {

bool SameCoin(std::string_view a, std::string_view b) { return vantorel::EqualsIgnoringAsciiCase(a, b); }

double AnswerNumber(std::string_view text) { return platform::ParseLeadingNumber(text); }

ElementPath::ElementPath(std::string_view list) : m_text(list) {
    m_text += '[';
    m_prefix = m_text.size();
    m_text.reserve(m_prefix + 32);
}

std::string_view ElementPath::At(int32_t index, std::string_view member) {
    m_text.resize(m_prefix);
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    m_text.append(digits, end);
    m_text += "].";
    m_text += member;
    return m_text;
}

std::string CutToSixText(std::string_view text) {
    return vantorel::FormatTruncated(platform::ParseLeadingNumber(text), 6);
}

double CutToSixDecimals(std::string_view text) { return AnswerNumber(CutToSixText(text)); }

std::optional<std::string> FindUsdtAmount(std::string_view answer, const char* list, const char* name_member,
                                          const char* amount_member, const char* type) {
    data::JsonDocument doc;
    doc.Parse(answer);
    if (doc.GetType(list) != data::JsonDocument::kTypeArray) return std::nullopt;
    const int32_t count = doc.GetCount(list);
    ElementPath path(list);
    for (int32_t i = 0; i < count; ++i) {
        if (!SameCoin(doc.GetText(path.At(i, name_member)), "usdt")) continue;
        if (type && doc.GetText(path.At(i, "type")) != type) continue;
        const std::string amount = doc.GetText(path.At(i, amount_member));
        if (!AmountOf(amount)) return std::nullopt;
        return CutToSixText(amount);
    }
    return std::string();
}

std::string RefusalText(std::string_view code, std::string_view message) {
    if (code.empty()) return std::string(message);
    if (message.empty()) return kErrorCodePrefix + std::string(code);
    return std::string(code) + "：" + std::string(message);
}

std::string UnreadableAnswerReason(std::string_view answer) {
    if (answer.empty()) return kNoAnswerText;
    data::JsonDocument doc;
    if (!doc.Parse(answer) || doc.GetType() != data::JsonDocument::kTypeObject) return kUnreadableAnswerText;
    const auto first_of = [&](std::initializer_list<const char*> members) {
        for (const char* member : members) {
            std::string text = doc.GetText(member);
            if (!text.empty()) return text;
        }
        return std::string();
    };
    std::string code = first_of({"['err-code']", "code", "['error_code']"});
    // FCoin's status is its code; Huobi's is a word.
    if (code.empty() && doc.GetType("status") == data::JsonDocument::kTypeNumber) {
        code = doc.GetText("status");
        if (code == "0") code.clear();
    }
    const std::string reason = RefusalText(code, first_of({"['err-msg']", "msg", "message"}));
    return reason.empty() ? std::string(kUnreadableAnswerText) : reason;
}

std::string HttpStatusText(int status) { return "交易所返回HTTP " + std::to_string(status); }

std::string NotSentReason(const http::TransferReport& transfer) {
    using platform::ConnectFailure;
    if (transfer.detail == platform::kStoppedDetail) return kNoAnswerText;
    const std::string_view words = http::ConnectFailureWords(transfer.connect);
    // The proxy's words stand alone: the exchange was never asked.
    if (transfer.connect == ConnectFailure::kProxyRefused ||
        transfer.connect == ConnectFailure::kProxyUnreachable)
        return std::string(words);
    std::string text = kNoConnectionText;
    const std::string_view why = words.empty() ? std::string_view(transfer.detail) : words;
    if (!why.empty()) text.append("：").append(why);
    return text;
}

bool IsNoConnectionReason(std::string_view reason) {
    return reason.starts_with(kNoConnectionText) || reason == http::kProxyRefusedText ||
           reason == http::kProxyUnreachableText;
}

std::string UnreadableReplyReason(const ExchangeReply& reply) {
    if (reply.paused) return reply.transfer.detail;
    if (reply.transfer.stage == http::TransferStage::kNeverSent) return NotSentReason(reply.transfer);
    if (reply.transfer.stage != http::TransferStage::kAnswered) return kNoAnswerText;
    const std::string reason = UnreadableAnswerReason(reply.body);
    if (reply.transfer.status < 300 || (reason != kNoAnswerText && reason != kUnreadableAnswerText))
        return reason;
    return HttpStatusText(reply.transfer.status);
}

PriceRead PriceFromReply(double price, const ExchangeReply& reply,
                         bool (*names_no_pair)(std::string_view answer)) {
    PriceRead read{ReadFrom(price != 0 ? std::optional<double>(price) : std::nullopt, reply)};
    if (!read.readable() && reply.transfer.stage == http::TransferStage::kAnswered)
        read.pairUnknown = names_no_pair(reply.body);
    return read;
}

std::optional<double> AmountOf(std::string_view text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t count = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        count += digits();
    }
    if (count == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return platform::ParseLeadingNumber(text);
}

std::string AmountText(const data::JsonDocument& doc, std::string_view path) {
    const int32_t type = doc.GetType(path);
    std::string text;
    if (type == data::JsonDocument::kTypeString)
        text = doc.GetText(path);
    else if (type == data::JsonDocument::kTypeNumber)
        text = doc.GetPropertyJson(path);
    return AmountOf(text) ? text : std::string();
}

OrderState StateOfWord(std::string_view word, std::span<const StateWord> table, std::string filled_coins,
                       std::string filled_money) {
    for (const StateWord& entry : table)
        if (entry.word == word)
            return OrderState::Read(entry.kind, std::string(word), std::move(filled_coins),
                                    std::move(filled_money));
    return OrderState::Unreadable(kUnknownOrderStatePrefix + std::string(word), std::string(word));
}

std::string AsWrittenText(const data::JsonDocument& doc, std::string_view path) {
    const int32_t type = doc.GetType(path);
    if (type == data::JsonDocument::kTypeString) return doc.GetText(path);
    if (type == data::JsonDocument::kTypeNumber) return doc.GetPropertyJson(path);
    return {};
}

bool AmountIsMoney(const AskedOrder& asked) { return asked.orderType == "buy-market"; }

OrderState CheckedFill(OrderState state, const AskedOrder& asked, std::string_view comparable_filled) {
    if (state.unreadable() || state.unknownToExchange()) return state;
    const std::string word = state.exchangeState;
    const std::optional<double> filled = AmountOf(state.filledCoins);
    if (filled && *filled < 0) return OrderState::Unreadable(kNegativeFilledText, word);
    if (state.filled() && filled && *filled <= 0) return OrderState::Unreadable(kFilledNothingText, word);
    const std::optional<double> money = AmountOf(state.filledMoney);
    if (money && *money < 0) return OrderState::Unreadable(kNegativeFilledText, word);
    const std::optional<double> comparable = AmountOf(comparable_filled);
    if (comparable && *comparable < 0) return OrderState::Unreadable(kNegativeFilledText, word);
    const std::optional<double> amount = AmountOf(asked.amount);
    // The exchange rounds at its own precision, so a hair above the amount is no excess.
    if (comparable && amount && *amount > 0 && *comparable > *amount * (1 + 1e-9))
        return OrderState::Unreadable(kFilledAboveOrderText, word);
    return state;
}

OrderState ReadStateReply(const ExchangeReply& reply, StateReader read, const AskedOrder& asked) {
    const int status = reply.transfer.status;
    if (reply.transfer.stage != http::TransferStage::kAnswered)
        return OrderState::Unreadable(UnreadableReplyReason(reply));
    if (status >= 200 && status < 300) return read(reply.body, asked);
    if (status < 500) {
        OrderState state = read(reply.body, asked);
        if (state.unknownToExchange()) return state;
    }
    return OrderState::Unreadable(UnreadableReplyReason(reply));
}

std::string OrderNumberText(std::string_view value, int32_t decimals) {
    return vantorel::FormatTruncated(platform::ParseLeadingNumber(value), decimals < 0 ? 0 : decimals);
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace exchanges
