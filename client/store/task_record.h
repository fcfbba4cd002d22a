// One range-trading task, its sub-records, and the texts of its row in the Task table.
//
// Records are plain values: copying one is a deep copy that shares nothing with its source.
// Every value of a Task row is text: numbers in the "%.13g" form, integers in decimal, flags as
// "真"/"假", composite values joined with "_". The loader reads a row back by column place;
// a composite with the wrong number of parts loads as a zeroed sub-record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The currency pair; stored as coin "_" quote ("btc_usdt").
struct TradingPair {
    std::string coin;
    std::string quote;
    bool operator==(const TradingPair&) const = default;
};

// One bound of the trading range; stored as price "_" crossed ("10_假").
struct RangeBound {
    double price = 0;
    int32_t crossed = 0;  // flag: the price has left the range on this side
    bool operator==(const RangeBound&) const = default;
};

// The task's coin on the exchange; stored as total "_" available "_" frozen.
struct PositionQuantity {
    double available = 0;
    double frozen = 0;
    double total = 0;
    bool operator==(const PositionQuantity&) const = default;
};

// Two numbers stored and copied without use; stored as cjxx1 "_" cjxx2.
struct TradeInfo {
    double cjxx1 = 0;
    double cjxx2 = 0;
    bool operator==(const TradeInfo&) const = default;
};

// The run and display part of a task (what the grid shows).
struct TaskState {
    std::string bz_tj;    // pair text shown in the grid
    int32_t rwid = 0;     // task id, the key of the task's row
    int32_t rwzt = 0;     // flag: running
    PositionQuantity sl;  // the coin held on the exchange
    double cbj = 0;       // cost price
    double sz = 0;        // market value
    double yk = 0;        // profit or loss
    double ykbfb = 0;     // profit or loss in percent
    double dqj = 0;       // current price
    std::string jzj_tj;   // base price and condition
    std::string zhiyin;   // take-profit text
    std::string zhisun;   // stop-loss text
    std::string ydzs;     // trailing-stop text
    std::string hl_ftzt;  // fall-back and rebound status
    std::string beizhu;   // remark
    bool operator==(const TaskState&) const = default;
};

// One range-trading task. The field names are the Task table's column names; each line says what
// the field means. Percentages are in percent (1.5 means 1.5 %); flags are 1 on, 0 off.
struct TaskRecord {
    TradingPair bz;           // the pair the task trades
    std::string rwlx;         // task type; "区间交易" is the only one created and run
    double ssjg = 0;          // latest price the strategy step has seen
    double zgwj = 0;          // highest price seen since the task was last saved
    double zdwj = 0;          // lowest price seen since the task was last saved
    double gwhl = 0;          // percent the price has fallen back from zgwj
    double dwft = 0;          // percent the price has rebounded from zdwj
    int32_t sfxzqztj = 0;     // flag: the index precondition is on ("前置条件")
    double zfz = 0;           // the precondition's change threshold, percent ("涨幅值")
    int32_t sfajg = 0;        // flag: the "按价格" option of the settings dialog
    RangeBound qjsx;          // upper bound of the trading range
    RangeBound qjxx;          // lower bound of the trading range
    int32_t cxcz = 0;         // on leaving the range: 1 sell the holding ("清"), otherwise stop ("停")
    double mcmr = 0;          // amount of quote currency per buy
    double mcmc = 0;          // amount of quote currency per sell
    int32_t mrcs = 0;         // number of buys allowed
    int32_t ymcs = 0;         // number of buys done
    double sccjj = 0;         // last trade price; the buy and sell triggers are measured from it
    double sccjl = 0;         // last trade quantity
    double cjszmc = 0;        // sell when the price has risen this percent above sccjj
    double cjxdmr = 0;        // buy when the price has fallen this percent below sccjj
    double zdgdftmr = 0;      // rebound from the lowest price, percent, required before a buy
    int32_t sfascmrgsd = 0;   // flag: buy a multiple of the last bought quantity
    int32_t ascmrslmr = 0;    // that multiple
    int32_t mrycqrsj = 0;     // seconds the buy condition must hold before the buy
    double zdcc = 0;          // maximum holding, a quantity: kept with its fraction
    int32_t sfkqjhcbsm = 0;   // flag: buy in multiples after crossing ranges
    double zggdhlmc = 0;      // fall-back from the highest price, percent, required before a sell
    int32_t mcycqrsj = 0;     // seconds the sell condition must hold before the sell
    int32_t sfkqjhcbm = 0;    // flag: sell in multiples after crossing ranges
    int32_t sfdcmrhycmc = 0;  // flag: after several buys, sell the whole holding at once
    double blcd = 0;          // base position kept, a quantity: kept with its fraction
    int32_t jccjzt = 0;       // flag: confirm each order's fill before the task moves on
    std::string zs;           // index of the precondition ("BTC指数", "ETH指数", ...)
    std::string qzzftj;       // comparison of the precondition: "大于" or "小于"
    std::string mrxdjglx;     // buy order price type: "市价" market, otherwise limit
    std::string mcxdjglx;     // sell order price type: "市价" market, otherwise limit
    std::string zdjsjz;       // base of the change computation ("上次成交价"); shown only
    TaskState rwxx;           // run and display state (what the grid shows)
    int32_t mrfs = 0;         // buy mode: 1 buys are ordered on the exchange ("空"), 0 none ("实")
    int32_t mcfs = 0;         // sell mode, as mrfs; kept for the settings dialog only
    TradeInfo cjxx;           // two stored numbers without use
    // Tick-count time marks of the strategy step (ms); memory only, 0 in every loaded record.
    int64_t gdsj = 0;  // when the price last stood at its turning point (dwft or gwhl still 0)
    int64_t cfsj = 0;  // when the rebound or fall-back last reached its required percent
    bool operator==(const TaskRecord&) const = default;
};

// The task type the system creates and the worker runs.
inline constexpr const char* kRangeTradingType = "区间交易";

inline constexpr size_t kTaskColumnCount = 56;
// The 56 value columns of a Task row, in table order (bz_tj ... cjxx).
extern const std::array<std::string_view, kTaskColumnCount> kTaskColumns;

using TaskRowTexts = std::array<std::string, kTaskColumnCount>;
// The stored texts of a row as read, in kTaskColumns order (a NULL or absent column is empty).
using TaskRowViews = std::array<std::string_view, kTaskColumnCount>;

// coin "_" quote.
std::string TradingPairText(const TradingPair& pair);

// The 56 stored texts of a task, in kTaskColumns order.
TaskRowTexts TaskRowValues(const TaskRecord& task);

// Reads a task from the texts of its row. gdsj and cfsj are 0; a composite with the wrong number of
// parts leaves its sub-record zeroed. A composite is split at every "_": inner empty parts count,
// an empty last part is dropped, the empty text has no parts.
TaskRecord ReadTaskRow(const TaskRowViews& row);

// Task ids (rwid) are drawn at random in this range, both ends included.
inline constexpr int32_t kMinTaskId = 100000;
inline constexpr int32_t kMaxTaskId = 9999999;
// A random task id from kMinTaskId to kMaxTaskId. Thread-safe.
int32_t DrawRandomTaskId();

// The statements that write a Task row; every value is a bound parameter.
// INSERT binds the 56 texts in column order.
extern const std::string kInsertTaskSql;
// UPDATE binds the 55 texts of every column but rwid in column order, then rwid. UPDATE and
// DELETE change the first row with that rwid only (the one TaskList holds), never two.
extern const std::string kUpdateTaskSql;
inline constexpr const char* kDeleteTaskSql =
    "DELETE FROM Task WHERE id = (SELECT min(id) FROM Task WHERE rwid = ?)";
inline constexpr const char* kDeleteAllTasksSql = "DELETE FROM Task";

// The bound values of kInsertTaskSql and kUpdateTaskSql for a task.
std::vector<std::string> InsertTaskParameters(const TaskRecord& task);
std::vector<std::string> UpdateTaskParameters(const TaskRecord& task);

}  // namespace vantorel
