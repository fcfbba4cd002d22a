// The values behind TaskSettingsDialog, apart from its widgets: the staged value of every control
// (SettingsDraftValues), how a control's text becomes its staged value, the pair text, the range
// suggested from a price, the unit captions of the two amount boxes and the emptiness check of the
// edit boxes. Plain functions of plain values, so each rule is testable without a window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/store/task_record.h"

namespace vantorel {

// The staged value of each control of the dialog, named after the task field it edits, in the
// order of the dialog's controls. The bounds carry the typed price and crossed 0.
struct SettingsDraftValues {
    TradingPair bz;
    int32_t sfxzqztj = 0;
    std::string zs;
    std::string qzzftj;
    double zfz = 0;
    int32_t sfajg = 0;
    RangeBound qjsx;
    int32_t cxcz = 0;
    RangeBound qjxx;
    double mcmr = 0;
    double mcmc = 0;
    int32_t mrcs = 0;
    int32_t ymcs = 0;
    double sccjj = 0;
    double sccjl = 0;  // a quantity: read as a number, 0.5 stays 0.5
    double cjszmc = 0;
    double cjxdmr = 0;
    std::string zdjsjz;
    int32_t mrfs = 0;
    double zdgdftmr = 0;
    int32_t sfascmrgsd = 0;
    int32_t ascmrslmr = 0;
    std::string mrxdjglx;
    int32_t mrycqrsj = 0;
    double zdcc = 0;  // a quantity
    int32_t sfkqjhcbsm = 0;
    int32_t mcfs = 0;
    double zggdhlmc = 0;
    std::string mcxdjglx;
    int32_t mcycqrsj = 0;
    int32_t sfkqjhcbm = 0;
    int32_t sfdcmrhycmc = 0;
    double blcd = 0;  // a quantity
    int32_t jccjzt = 0;
    bool operator==(const SettingsDraftValues&) const = default;
};

// The program-wide staged values (UI thread only); every reading of the dialog overwrites them.
SettingsDraftValues& SettingsDraft();

// --- Control names (the widgets' objectName).
inline constexpr const char* kPairBoxName = "编辑框_区间交易_设置_币种";
inline constexpr const char* kPreconditionBoxName = "选择框_区间交易_设置_是否选择前置条件";
inline constexpr const char* kIndexBoxName = "组合框_区间交易_设置_指数";
inline constexpr const char* kPreconditionCompareBoxName = "组合框_区间交易_设置_前置涨幅条件";
inline constexpr const char* kChangeValueBoxName = "编辑框_区间交易_设置_涨幅值";
inline constexpr const char* kByPriceBoxName = "选择框_区间交易_设置_是否按价格";
inline constexpr const char* kUpperBoundBoxName = "编辑框_区间交易_设置_区间上限";
inline constexpr const char* kOutOfRangeButtonName = "按钮_超限处理";
inline constexpr const char* kLowerBoundBoxName = "编辑框_区间交易_设置_区间下限";
inline constexpr const char* kBuyAmountBoxName = "编辑框_区间交易_设置_每次买入";
inline constexpr const char* kSellAmountBoxName = "编辑框_区间交易_设置_每次卖出";
inline constexpr const char* kBuyCountBoxName = "编辑框_区间交易_设置_买入次数";
inline constexpr const char* kBoughtCountBoxName = "编辑框_区间交易_设置_已买次数";
inline constexpr const char* kLastPriceBoxName = "编辑框_区间交易_设置_上次成交价";
inline constexpr const char* kLastQuantityBoxName = "编辑框_区间交易_设置_上次成交量";
inline constexpr const char* kRiseSellBoxName = "编辑框_区间交易_设置_成价上涨卖出";
inline constexpr const char* kFallBuyBoxName = "编辑框_区间交易_设置_成价下跌买入";
inline constexpr const char* kChangeBaseBoxName = "组合框_区间交易_设置_涨跌计算基准";
inline constexpr const char* kBuyModeButtonName = "按钮_买入方式";
inline constexpr const char* kReboundBuyBoxName = "编辑框_区间交易_设置_拐点反弹买入";
inline constexpr const char* kMultipleBuyBoxName = "选择框_区间交易_设置_是否按上次买入股数的";
inline constexpr const char* kMultipleBuyCountBoxName = "编辑框_区间交易_设置_按上次买入数量买入";
inline constexpr const char* kBuyPriceTypeBoxName = "组合框_区间交易_设置_买入下单价格类型";
inline constexpr const char* kBuyDelayBoxName = "编辑框_区间交易_设置_买入延迟确认时间";
inline constexpr const char* kMaxHoldingBoxName = "编辑框_区间交易_设置_最大持仓";
inline constexpr const char* kCrossBuyBoxName = "选择框_区间交易_设置_是否跨区间后成倍数买";
inline constexpr const char* kSellModeButtonName = "按钮_卖出方式";
inline constexpr const char* kFallbackSellBoxName = "编辑框_区间交易_设置_拐点反弹卖出";
inline constexpr const char* kSellPriceTypeBoxName = "组合框_区间交易_设置_卖出下单价格类型";
inline constexpr const char* kSellDelayBoxName = "编辑框_区间交易_设置_卖出延迟确认时间";
inline constexpr const char* kCrossSellBoxName = "选择框_区间交易_设置_是否跨区间后成倍卖";
inline constexpr const char* kSellAllBoxName = "选择框_区间交易_设置_是否多次买入后一次卖出";
inline constexpr const char* kBaseHoldingBoxName = "编辑框_区间交易_设置_保留仓底";
inline constexpr const char* kCheckFillBoxName = "选择框_设置_检查成交状态";
inline constexpr const char* kCancelButtonName = "按钮_区间交易_设置";
inline constexpr const char* kOkButtonName = "按钮_区间交易_设置_确定";
inline constexpr const char* kBuyUnitLabelName = "标签3";
// The line that says a read of the exchange is under way.
inline constexpr const char* kReadStatusLabelName = "标签_读取状态";
inline constexpr const char* kSellUnitLabelName = "标签4";

// The 19 edit boxes in the order the save tests them for emptiness.
inline constexpr std::array<const char*, 19> kRequiredEditBoxes = {
    kPairBoxName,         kChangeValueBoxName, kBaseHoldingBoxName,      kMaxHoldingBoxName,
    kBuyCountBoxName,     kBoughtCountBoxName, kBuyAmountBoxName,        kSellAmountBoxName,
    kLowerBoundBoxName,   kUpperBoundBoxName,  kLastPriceBoxName,        kLastQuantityBoxName,
    kFallbackSellBoxName, kReboundBuyBoxName,  kRiseSellBoxName,         kFallBuyBoxName,
    kSellDelayBoxName,    kBuyDelayBoxName,    kMultipleBuyCountBoxName,
};

// --- Fixed texts.
inline constexpr const char* kMarketPriceType = "市价";
inline constexpr const char* kLimitPriceType = "限价";
inline constexpr const char* kClearCaption = "清";  // cxcz 1
inline constexpr const char* kStopCaption = "停";   // cxcz 0
inline constexpr const char* kShortCaption = "空";  // mrfs / mcfs 1
inline constexpr const char* kRealCaption = "实";   // mrfs / mcfs 0
inline constexpr const char* kPriceErrorText =
    "获取价格有误请检查货币名称是否正确！\r\n格式:币种_类型 如：btc_usdt";
inline constexpr const char* kEmptySettingText = "请检查设置是否为空！";
inline constexpr const char* kDuplicateTaskText = "任务有重复，无法添加！";
// A pair text that is not coin "_" quote of ASCII letters and digits is refused.
inline constexpr const char* kPairFormatText =
    "货币名称格式有误，无法保存！\r\n格式:币种_类型 如：btc_usdt（只能使用字母和数字）";
// The task could not be written to data.db; nothing changed and the dialog stays open.
inline constexpr const char* kInsertFailedText = "任务保存失败，数据库写入出错，任务未添加！";
inline constexpr const char* kUpdateFailedText = "任务修改失败，数据库写入出错，任务未修改！";
// The new task's coin position could not be read from the exchange: nothing is stored (a position
// of 0 would be a guess) and the dialog stays open.
inline constexpr const char* kPositionUnreadableText = "无法读取该币种的持仓数量，任务未添加，请稍后再试！";
// kPositionUnreadableText, then on its own line "原因：" + the reason when there is one.
std::string PositionUnreadableMessage(const std::string& reason);
// Shown while the price or the position is being read from the exchange.
inline constexpr const char* kReadingText = "正在读取…";
// The price could not be read for another reason than the pair's spelling (no answer, an error
// page, a refused key, ...): the three boxes keep what they hold.
inline constexpr const char* kPriceUnreadableText = "无法读取该交易对的价格，区间未更改！";
// kPriceUnreadableText, then on its own line "原因：" + the reason when there is one.
std::string PriceUnreadableMessage(const std::string& reason);
// "确定" while the price of a new pair is still being read: its range would replace the typed one
// after the task was stored, so nothing is stored yet.
inline constexpr const char* kPriceStillReadingText = "正在读取价格，请在读取完成后再点“确定”！";

// --- Staging: a control's text as its staged value.
// The leading decimal number of the text (full-width digits and an exponent count); 0 without one.
double StageNumber(std::string_view text);
// That number with its fraction dropped toward zero, clamped to the 32-bit range.
int32_t StageWholeNumber(std::string_view text);
// The two parts of a pair text split at "_", when there are exactly two (either may be empty).
std::optional<TradingPair> SplitPairText(std::string_view text);
// A pair text the program accepts: exactly two non-empty parts of ASCII letters and digits.
std::optional<TradingPair> ParsePairText(std::string_view text);

// --- Price suggestion: the texts of the last trade price, the lower and the upper bound for a
// price (lower = price - price x 0.5, upper = price + price x 0.2, in double, "%.13g").
struct SuggestedRange {
    std::string last_price;
    std::string lower_bound;
    std::string upper_bound;
};
SuggestedRange SuggestRange(double price);
// True when a price is too small to be one (|price| <= 0.0000001): the suggestion warns.
bool PriceIsMissing(double price);

// --- Unit captions of "标签3" (buy amount) and "标签4" (sell amount).
inline constexpr const char* kBuyUnitStartCaption = "每次买入（元）：";
inline constexpr const char* kSellUnitStartCaption = "每次卖出（元）：";
enum class UnitCaptionEvent { Opening, BuyPriceTypeSelected, SellPriceTypeSelected };
struct UnitCaptions {
    std::string buy;
    std::string sell;
    bool operator==(const UnitCaptions&) const = default;
};
// The captions after `event`, from the `current` ones, the linked exchange and the texts of the
// two price-type boxes. With no known exchange the captions stay as they are.
UnitCaptions NextUnitCaptions(const UnitCaptions& current, std::string_view exchange, UnitCaptionEvent event,
                              std::string_view buy_price_type, std::string_view sell_price_type);

// --- Emptiness check: `text_of` gives an edit box's text by name. The first of
// kRequiredEditBoxes whose text is empty, or nullptr when none is (a blank counts as text).
template <typename TextOf>
const char* FirstEmptyEditBox(const TextOf& text_of) {
    for (const char* name : kRequiredEditBoxes)
        if (std::string_view(text_of(name)).empty()) return name;
    return nullptr;
}

}  // namespace vantorel
