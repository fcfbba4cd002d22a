#include "client/shell/task_settings_values.h"

#include <cmath>

#include "client/exchanges/exchange_module.h"
#include "client/store/program_state.h"
#include "platform/number_text.h"

namespace vantorel {

SettingsDraftValues& SettingsDraft() {
    static SettingsDraftValues draft;
    return draft;
}

double StageNumber(std::string_view text) { return platform::ParseLeadingNumber(text); }

int32_t StageWholeNumber(std::string_view text) { return platform::ParseLeadingInt32(text); }

std::optional<TradingPair> SplitPairText(std::string_view text) {
    const size_t first = text.find('_');
    if (first == std::string_view::npos) return std::nullopt;
    if (text.find('_', first + 1) != std::string_view::npos) return std::nullopt;
    return TradingPair{std::string(text.substr(0, first)), std::string(text.substr(first + 1))};
}

namespace {

bool IsAsciiAlnum(std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<TradingPair> ParsePairText(std::string_view text) {
    std::optional<TradingPair> pair = SplitPairText(text);
    if (!pair || !IsAsciiAlnum(pair->coin) || !IsAsciiAlnum(pair->quote)) return std::nullopt;
    return pair;
}

SuggestedRange SuggestRange(double price) {
    return {platform::FormatDouble(price), platform::FormatDouble(price - price * 0.5),
            platform::FormatDouble(price + price * 0.2)};
}

bool PriceIsMissing(double price) { return !(std::fabs(price) > 0.0000001); }

namespace {

std::string WithReason(const char* text, const std::string& reason) {
    std::string out = text;
    if (!reason.empty()) out += "\r\n原因：" + reason;
    return out;
}

}  // namespace

std::string PositionUnreadableMessage(const std::string& reason) {
    return WithReason(kPositionUnreadableText, reason);
}

std::string PriceUnreadableMessage(const std::string& reason) {
    return WithReason(kPriceUnreadableText, reason);
}

namespace {

std::string BuyCaption(std::string_view buy_price_type) {
    return buy_price_type == kMarketPriceType ? "每次买入（元）" : "每次买入（数）";
}

}  // namespace

UnitCaptions NextUnitCaptions(const UnitCaptions& current, std::string_view exchange, UnitCaptionEvent event,
                              std::string_view buy_price_type, std::string_view sell_price_type) {
    // Whether a market sell is asked in money is the exchange's rule (its module's).
    const exchanges::ExchangeModule* module = exchanges::FindExchange(exchange);
    if (!module) return current;
    const bool sell_in_money = module->marketSellInMoney;
    UnitCaptions next = current;
    switch (event) {
        case UnitCaptionEvent::Opening:
            next.buy = BuyCaption(buy_price_type);
            if (sell_in_money)
                next.sell = sell_price_type == kMarketPriceType ? "每次卖出（元）" : "每次卖出（数）";
            else
                next.sell = "每次卖出（数）";
            break;
        case UnitCaptionEvent::BuyPriceTypeSelected:
            next.buy = BuyCaption(buy_price_type);
            break;
        case UnitCaptionEvent::SellPriceTypeSelected:
            next.sell = "每次卖出（数）";
            break;
    }
    return next;
}

}  // namespace vantorel
