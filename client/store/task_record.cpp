#include "client/store/task_record.h"

#include <mutex>
#include <random>
#include <string>

#include "client/store/flag_texts.h"
#include "platform/codepage.h"
#include "platform/number_text.h"

namespace vantorel {

const std::array<std::string_view, kTaskColumnCount> kTaskColumns = {
    "bz_tj", "rwid",       "rwzt",     "sl",       "cbj",       "sz",          "yk",        "ykbfb",
    "dqj",   "jzj_tj",     "zhiyin",   "zhisun",   "ydzs",      "hl_ftzt",     "beizhu",    "bz",
    "rwlx",  "ssjg",       "zgwj",     "zdwj",     "gwhl",      "dwft",        "sfxzqztj",  "zfz",
    "sfajg", "qjsx",       "qjxx",     "cxcz",     "mcmr",      "mcmc",        "mrcs",      "ymcs",
    "sccjj", "sccjl",      "cjszmc",   "cjxdmr",   "zdgdftmr",  "sfascmrgsd",  "ascmrslmr", "mrycqrsj",
    "zdcc",  "sfkqjhcbsm", "zggdhlmc", "mcycqrsj", "sfkqjhcbm", "sfdcmrhycmc", "blcd",      "jccjzt",
    "zs",    "qzzftj",     "mrxdjglx", "mcxdjglx", "zdjsjz",    "mrfs",        "mcfs",      "cjxx",
};

namespace {

constexpr size_t kRwidColumn = 1;

std::string BuildInsertSql() {
    std::string sql = "INSERT INTO Task (";
    std::string values;
    for (size_t i = 0; i < kTaskColumnCount; ++i) {
        if (i) {
            sql += ", ";
            values += ", ";
        }
        sql += kTaskColumns[i];
        values += "?";
    }
    return sql + ") VALUES (" + values + ")";
}

std::string BuildUpdateSql() {
    std::string sql = "UPDATE Task SET ";
    bool first = true;
    for (size_t i = 0; i < kTaskColumnCount; ++i) {
        if (i == kRwidColumn) continue;
        if (!first) sql += ", ";
        first = false;
        sql += std::string(kTaskColumns[i]) + "=?";
    }
    // Duplicate ids (a hand-edited file) must not make one write change two rows: the first row
    // with the id, as the loader lists it first in TaskList.
    return sql + " WHERE id = (SELECT min(id) FROM Task WHERE rwid=?)";
}

std::string Number(double value) { return platform::FormatDouble(value); }
std::string Integer(int64_t value) { return std::to_string(value); }
double ReadNumber(const std::string& text) { return platform::ParseLeadingNumber(text); }
int32_t ReadInteger(const std::string& text) { return platform::ParseLeadingInt32(text); }

}  // namespace

int32_t DrawRandomTaskId() {
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int32_t> ids(kMinTaskId, kMaxTaskId);
    std::lock_guard lock(mutex);
    return ids(engine);
}

const std::string kInsertTaskSql = BuildInsertSql();
const std::string kUpdateTaskSql = BuildUpdateSql();

std::string TradingPairText(const TradingPair& pair) { return pair.coin + "_" + pair.quote; }

TaskRowTexts TaskRowValues(const TaskRecord& t) {
    const TaskState& s = t.rwxx;
    return {
        s.bz_tj,
        Integer(s.rwid),
        BoolToText(s.rwzt),
        Number(s.sl.total) + "_" + Number(s.sl.available) + "_" + Number(s.sl.frozen),
        Number(s.cbj),
        Number(s.sz),
        Number(s.yk),
        Number(s.ykbfb),
        Number(s.dqj),
        s.jzj_tj,
        s.zhiyin,
        s.zhisun,
        s.ydzs,
        s.hl_ftzt,
        s.beizhu,
        TradingPairText(t.bz),
        t.rwlx,
        Number(t.ssjg),
        Number(t.zgwj),
        Number(t.zdwj),
        Number(t.gwhl),
        Number(t.dwft),
        BoolToText(t.sfxzqztj),
        Number(t.zfz),
        BoolToText(t.sfajg),
        Number(t.qjsx.price) + "_" + BoolToText(t.qjsx.crossed),
        Number(t.qjxx.price) + "_" + BoolToText(t.qjxx.crossed),
        Integer(t.cxcz),
        Number(t.mcmr),
        Number(t.mcmc),
        Integer(t.mrcs),
        Integer(t.ymcs),
        Number(t.sccjj),
        Number(t.sccjl),
        Number(t.cjszmc),
        Number(t.cjxdmr),
        Number(t.zdgdftmr),
        BoolToText(t.sfascmrgsd),
        Integer(t.ascmrslmr),
        Integer(t.mrycqrsj),
        Number(t.zdcc),
        BoolToText(t.sfkqjhcbsm),
        Number(t.zggdhlmc),
        Integer(t.mcycqrsj),
        BoolToText(t.sfkqjhcbm),
        BoolToText(t.sfdcmrhycmc),
        Number(t.blcd),
        BoolToText(t.jccjzt),
        t.zs,
        t.qzzftj,
        t.mrxdjglx,
        t.mcxdjglx,
        t.zdjsjz,
        Integer(t.mrfs),
        Integer(t.mcfs),
        Number(t.cjxx.cjxx1) + "_" + Number(t.cjxx.cjxx2),
    };
}

std::vector<std::string> SplitComposite(std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    while (true) {
        const size_t sep = text.find('_', start);
        if (sep == std::string_view::npos) {
            if (start < text.size()) parts.emplace_back(text.substr(start));
            break;
        }
        parts.emplace_back(text.substr(start, sep - start));
        start = sep + 1;
    }
    return parts;
}

TaskRecord ReadTaskRow(const std::function<std::string(std::string_view column)>& field) {
    // Every record starts zeroed, so a malformed composite never carries another row's values.
    TaskRecord t;
    TaskState& s = t.rwxx;
    // Texts come back as stored; a damaged UTF-8 sequence becomes U+FFFD.
    auto text = [&](std::string_view column) { return platform::SanitizeUtf8(field(column)); };
    auto number = [&](std::string_view column) { return ReadNumber(text(column)); };
    auto integer = [&](std::string_view column) { return ReadInteger(text(column)); };
    auto flag = [&](std::string_view column) { return ParseBoolText(text(column)); };

    s.bz_tj = text("bz_tj");
    s.rwid = integer("rwid");
    s.rwzt = flag("rwzt");
    if (const auto p = SplitComposite(text("sl")); p.size() == 3) {
        s.sl.total = ReadNumber(p[0]);
        s.sl.available = ReadNumber(p[1]);
        s.sl.frozen = ReadNumber(p[2]);
    }
    s.cbj = number("cbj");
    s.sz = number("sz");
    s.yk = number("yk");
    s.ykbfb = number("ykbfb");
    s.dqj = number("dqj");
    s.jzj_tj = text("jzj_tj");
    s.zhiyin = text("zhiyin");
    s.zhisun = text("zhisun");
    s.ydzs = text("ydzs");
    s.hl_ftzt = text("hl_ftzt");
    s.beizhu = text("beizhu");
    if (const auto p = SplitComposite(text("bz")); p.size() == 2) {
        t.bz.coin = p[0];
        t.bz.quote = p[1];
    }
    t.rwlx = text("rwlx");
    t.ssjg = number("ssjg");
    t.zgwj = number("zgwj");
    t.zdwj = number("zdwj");
    t.gwhl = number("gwhl");
    t.dwft = number("dwft");
    t.sfxzqztj = flag("sfxzqztj");
    t.zfz = number("zfz");
    t.sfajg = flag("sfajg");
    for (auto [column, bound] : {std::pair{"qjsx", &t.qjsx}, std::pair{"qjxx", &t.qjxx}}) {
        if (const auto p = SplitComposite(text(column)); p.size() == 2) {
            bound->price = ReadNumber(p[0]);
            bound->crossed = ParseBoolText(p[1]);
        }
    }
    t.cxcz = integer("cxcz");
    t.mcmr = number("mcmr");
    t.mcmc = number("mcmc");
    t.mrcs = integer("mrcs");
    t.ymcs = integer("ymcs");
    t.sccjj = number("sccjj");
    t.sccjl = number("sccjl");
    t.cjszmc = number("cjszmc");
    t.cjxdmr = number("cjxdmr");
    t.zdgdftmr = number("zdgdftmr");
    t.sfascmrgsd = flag("sfascmrgsd");
    t.ascmrslmr = integer("ascmrslmr");
    t.mrycqrsj = integer("mrycqrsj");
    t.zdcc = number("zdcc");
    t.sfkqjhcbsm = flag("sfkqjhcbsm");
    t.zggdhlmc = number("zggdhlmc");
    t.mcycqrsj = integer("mcycqrsj");
    t.sfkqjhcbm = flag("sfkqjhcbm");
    t.sfdcmrhycmc = flag("sfdcmrhycmc");
    t.blcd = number("blcd");
    t.jccjzt = flag("jccjzt");
    t.zs = text("zs");
    t.qzzftj = text("qzzftj");
    t.mrxdjglx = text("mrxdjglx");
    t.mcxdjglx = text("mcxdjglx");
    t.zdjsjz = text("zdjsjz");
    t.mrfs = integer("mrfs");
    t.mcfs = integer("mcfs");
    if (const auto p = SplitComposite(text("cjxx")); p.size() == 2) {
        t.cjxx.cjxx1 = ReadNumber(p[0]);
        t.cjxx.cjxx2 = ReadNumber(p[1]);
    }
    return t;
}

std::vector<std::string> InsertTaskParameters(const TaskRecord& task) {
    const TaskRowTexts row = TaskRowValues(task);
    return {row.begin(), row.end()};
}

std::vector<std::string> UpdateTaskParameters(const TaskRecord& task) {
    const TaskRowTexts row = TaskRowValues(task);
    std::vector<std::string> params;
    params.reserve(kTaskColumnCount);
    for (size_t i = 0; i < kTaskColumnCount; ++i)
        if (i != kRwidColumn) params.push_back(row[i]);
    params.push_back(row[kRwidColumn]);
    return params;
}

}  // namespace vantorel
