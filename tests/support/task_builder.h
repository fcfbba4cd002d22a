// Tasks for tests: a plain one waiting to buy, one with a distinct value in every stored column,
// and a builder that edits either in place.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "client/store/task_record.h"

namespace vantorel {
// Failures show a task as its row texts.
inline void PrintTo(const TaskRecord& t, std::ostream* os) {
    const auto row = TaskRowValues(t);
    for (size_t i = 0; i < kTaskColumnCount; ++i) *os << kTaskColumns[i] << "=" << row[i] << " ";
    *os << "gdsj=" << t.gdsj << " cfsj=" << t.cfsj;
}
}  // namespace vantorel

namespace vantorel::test_support {

// A range-trading task of coin_quote with that id, waiting to buy; every other field zero.
inline TaskRecord SimpleTask(int32_t rwid, const std::string& coin = "btc",
                             const std::string& quote = "usdt") {
    TaskRecord t;
    t.bz = {coin, quote};
    t.rwlx = kRangeTradingType;
    t.rwxx.rwid = rwid;
    t.rwxx.bz_tj = coin + "_" + quote;
    t.rwxx.beizhu = "等待买入";
    return t;
}

// A running task on btc_usdt, range 1000..10000, whose last trade was at 7000: once the price has
// fallen 5 % it buys `amount` at the price (a limit order), fills confirmed.
inline TaskRecord PriceFallTask(int32_t rwid, double amount) {
    TaskRecord t = SimpleTask(rwid);
    t.qjsx = {10000, 0};
    t.qjxx = {1000, 0};
    t.sccjj = t.zgwj = t.zdwj = 7000;
    t.cjxdmr = 5;
    t.cjszmc = 5;
    t.mcmr = amount;
    t.mrcs = 3;
    t.mrfs = 1;
    t.jccjzt = 1;
    t.mrxdjglx = "限价";
    t.mcxdjglx = "市价";
    t.rwxx.rwzt = 1;
    t.rwxx.jzj_tj = "条件";
    return t;
}

// A task with a distinct value in every column, texts that break pasted SQL, and time marks set.
inline TaskRecord FullTask(int32_t rwid, const std::string& coin) {
    TaskRecord t;
    t.bz = {coin, "usdt"};
    t.rwlx = "区间交易";
    t.ssjg = 6543.21;
    t.zgwj = 7000.5;
    t.zdwj = 6000.25;
    t.gwhl = 1.5;
    t.dwft = 2.5;
    t.sfxzqztj = 1;
    t.zfz = -3.75;
    t.sfajg = 1;
    t.qjsx = {7200, 1};
    t.qjxx = {5800.5, 0};
    t.cxcz = 1;
    t.mcmr = 10;
    t.mcmc = 11;
    t.mrcs = 5;
    t.ymcs = 2;
    t.sccjj = 6500;
    t.sccjl = 0.00153;
    t.cjszmc = 3;
    t.cjxdmr = 4;
    t.zdgdftmr = 0.5;
    t.sfascmrgsd = 1;
    t.ascmrslmr = 2;
    t.mrycqrsj = 30;
    t.zdcc = 100;
    t.sfkqjhcbsm = 1;
    t.zggdhlmc = 0.75;
    t.mcycqrsj = 45;
    t.sfkqjhcbm = 1;
    t.sfdcmrhycmc = 1;
    t.blcd = 7;
    t.jccjzt = 1;
    t.zs = "BTC指数";
    t.qzzftj = "大于";
    t.mrxdjglx = "限价";
    t.mcxdjglx = "市价";
    t.zdjsjz = "上次成交价";
    t.mrfs = 1;
    t.mcfs = -1;
    t.cjxx = {1.25, -2.5};
    t.gdsj = 123456;
    t.cfsj = 654321;
    auto& s = t.rwxx;
    s.bz_tj = coin + "_usdt";
    s.rwid = rwid;
    s.rwzt = 1;
    s.sl = {1.2, 0.3, 1.5};
    s.cbj = 6400.123456789;
    s.sz = 9815.5;
    s.yk = -12.25;
    s.ykbfb = 0.00001234;
    s.dqj = 6543.21;  // "%.13g" keeps 13 digits: 6543.2099609375 would come back shorter
    s.jzj_tj = "基准价'6500'/条件";
    s.zhiyin = "止盈 it's";
    s.zhisun = "'); DROP TABLE Task; --";
    s.ydzs = "移动止损\"双引号\"";
    s.hl_ftzt = "回落|反弹 0.5%";
    s.beizhu = "等待买入";
    return t;
}

// The task as the loader gives it back: the time marks live in memory only.
inline TaskRecord AsLoaded(TaskRecord t) {
    t.gdsj = 0;
    t.cfsj = 0;
    return t;
}

// Starts from SimpleTask (or any task) and applies edits: TaskBuilder(7, "eth").With([](auto& t) {
// t.ymcs = 2; }).Build().
class TaskBuilder {
public:
    explicit TaskBuilder(int32_t rwid, const std::string& coin = "btc", const std::string& quote = "usdt")
        : m_task(SimpleTask(rwid, coin, quote)) {}
    explicit TaskBuilder(TaskRecord task) : m_task(std::move(task)) {}

    TaskBuilder& With(const std::function<void(TaskRecord&)>& edit) {
        edit(m_task);
        return *this;
    }
    TaskBuilder& Position(double available, double frozen, double total) {
        m_task.rwxx.sl = {available, frozen, total};
        return *this;
    }
    TaskBuilder& Range(double lower, double upper) {
        m_task.qjxx.price = lower;
        m_task.qjsx.price = upper;
        return *this;
    }
    TaskBuilder& Remark(const std::string& text) {
        m_task.rwxx.beizhu = text;
        return *this;
    }
    TaskRecord Build() const { return m_task; }
    operator TaskRecord() const { return m_task; }  // NOLINT: a builder stands for its task

private:
    TaskRecord m_task;
};

}  // namespace vantorel::test_support
