/*
 * Maps a TaskRecord to and from the 56 text values of its Task row and builds the statements that
 * write that row. kTaskColumns fixes the column order, and At turns a column name into its place
 * at compile time. BuildInsertSql and BuildUpdateSql walk that order, so TaskRowValues must list
 * its texts in the same order to bind the right columns. InsertTaskParameters passes those texts
 * on whole, while UpdateTaskParameters moves rwid to the end for the WHERE clause. ReadTaskRow
 * repairs damaged UTF-8 and splits composites, leaving a sub-record zeroed when its part count is
 * wrong.
 */
#include "client/store/task_record.h"

#include <iterator>
#include <mutex>
#include <random>
#include <string>

#include "client/store/flag_texts.h"
#include "platform/codepage.h"
#include "platform/number_text.h"

namespace vantorel {

// TaskRowValues lists its texts by position in this order, so reordering names here without
// reordering it would write values into the wrong columns.
constexpr std::array<std::string_view, kTaskColumnCount> kTaskColumns = {
    "bz_tj", "rwid",       "rwzt",     "sl",       "cbj",       "sz",          "yk",        "ykbfb",
    "dqj",   "jzj_tj",     "zhiyin",   "zhisun",   "ydzs",      "hl_ftzt",     "beizhu",    "bz",
    "rwlx",  "ssjg",       "zgwj",     "zdwj",     "gwhl",      "dwft",        "sfxzqztj",  "zfz",
    "sfajg", "qjsx",       "qjxx",     "cxcz",     "mcmr",      "mcmc",        "mrcs",      "ymcs",
    "sccjj", "sccjl",      "cjszmc",   "cjxdmr",   "zdgdftmr",  "sfascmrgsd",  "ascmrslmr", "mrycqrsj",
    "zdcc",  "sfkqjhcbsm", "zggdhlmc", "mcycqrsj", "sfkqjhcbm", "sfdcmrhycmc", "blcd",      "jccjzt",
    "zs",    "qzzftj",     "mrxdjglx", "mcxdjglx", "zdjsjz",    "mrfs",        "mcfs",      "cjxx",
};

namespace {

// The place of a column in kTaskColumns; a name that is no column does not compile.
consteval size_t At(std::string_view column) {
    for (size_t i = 0; i < kTaskColumnCount; ++i)
        if (kTaskColumns[i] == column) return i;
    // At is consteval, so reaching this throw during constant evaluation is a compile error; that
    // is how a misspelt column name fails to build.
    throw "no such column";
}

// The place of rwid, which the UPDATE statement leaves out of its SET list and binds last.
constexpr size_t kRwidColumn = At("rwid");

// With 56 columns the result is "INSERT INTO Task (bz_tj, rwid, ..., cjxx) VALUES (?, ?, ..., ?)",
// one placeholder per column.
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
        // rwid is the key matched in the WHERE clause, so it is not set. The first flag places the
        // separators correctly wherever the skipped column lies.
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
double ReadNumber(std::string_view text) { return platform::ParseLeadingNumber(text); }
int32_t ReadInteger(std::string_view text) { return platform::ParseLeadingInt32(text); }

}  // namespace

// The engine is seeded once and shared by every caller, and the mutex serialises the draws on it.
// A fresh distribution per call carries no state from one draw to the next.
int32_t DrawRandomTaskId() {
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int32_t> ids(kMinTaskId, kMaxTaskId);
    std::lock_guard lock(mutex);
    return ids(engine);
}

// These are namespace-scope objects built during static initialisation. Code in another
// translation unit that runs during that phase cannot rely on them being built yet.
const std::string kInsertTaskSql = BuildInsertSql();
const std::string kUpdateTaskSql = BuildUpdateSql();

std::string TradingPairText(const TradingPair& pair) { return pair.coin + "_" + pair.quote; }

// Each composite is joined in the order ReadTaskRow splits it. sl is written as total, available,
// frozen, although the struct declares available first, and each bound is written as price, then
// flag. gdsj and cfsj are not written.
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

namespace {

// A stored text as the program holds it: UTF-8 with a damaged sequence replaced by U+FFFD. A
// sound text is read where it lies; a damaged one is repaired into `repaired`.
std::string_view Repaired(std::string_view stored, std::string& repaired) {
    // A sound text comes back as a view into the row itself. Only a damaged text is copied, and
    // its view then points into repaired, so it lasts only until the next call reuses that buffer.
    if (platform::IsSoundUtf8(stored)) return stored;
    repaired = platform::SanitizeUtf8(stored);
    return repaired;
}

// The parts of a composite when it has exactly N (see ReadTaskRow), viewed in `text`.
template <size_t N>
bool SplitComposite(std::string_view text, std::array<std::string_view, N>& parts) {
    // With N = 2, "10_假" gives "10" and "假". "_a" gives "" and "a". "a_" yields one part, because
    // the loop ends when start reaches the end, so it fails. "a_b_c" fails when a third part
    // appears.
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t sep = text.find('_', start);
        // The count is checked before a part is stored, so a part beyond N is never written past
        // the array.
        if (count == N) return false;
        parts[count++] = text.substr(start, sep == std::string_view::npos ? sep : sep - start);
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    return count == N;
}

}  // namespace

TaskRecord ReadTaskRow(const TaskRowViews& row) {
    // Every record starts zeroed, so a malformed composite never carries another row's values.
    TaskRecord t;
    TaskState& s = t.rwxx;
    std::string repaired;
    // Free texts are always copied through SanitizeUtf8. Numbers, integers and flags read from
    // Repaired views, which copy only a damaged text.
    auto text = [&](size_t column) { return platform::SanitizeUtf8(row[column]); };
    auto number = [&](size_t column) { return ReadNumber(Repaired(row[column], repaired)); };
    auto integer = [&](size_t column) { return ReadInteger(Repaired(row[column], repaired)); };
    auto flag = [&](size_t column) { return ParseBoolText(Repaired(row[column], repaired)); };
    // The parts may point into repaired, so each block below reads its parts before the next
    // column is touched.
    auto composite = [&]<size_t N>(size_t column, std::array<std::string_view, N>& parts) {
        return SplitComposite(Repaired(row[column], repaired), parts);
    };

    s.bz_tj = text(At("bz_tj"));
    s.rwid = integer(At("rwid"));
    s.rwzt = flag(At("rwzt"));
    if (std::array<std::string_view, 3> p; composite(At("sl"), p)) {
        s.sl.total = ReadNumber(p[0]);
        s.sl.available = ReadNumber(p[1]);
        s.sl.frozen = ReadNumber(p[2]);
    }
    s.cbj = number(At("cbj"));
    s.sz = number(At("sz"));
    s.yk = number(At("yk"));
    s.ykbfb = number(At("ykbfb"));
    s.dqj = number(At("dqj"));
    s.jzj_tj = text(At("jzj_tj"));
    s.zhiyin = text(At("zhiyin"));
    s.zhisun = text(At("zhisun"));
    s.ydzs = text(At("ydzs"));
    s.hl_ftzt = text(At("hl_ftzt"));
    s.beizhu = text(At("beizhu"));
    if (std::array<std::string_view, 2> p; composite(At("bz"), p)) {
        // Assigning the views to strings copies the parts out before repaired can be reused.
        t.bz.coin = p[0];
        t.bz.quote = p[1];
    }
    t.rwlx = text(At("rwlx"));
    t.ssjg = number(At("ssjg"));
    t.zgwj = number(At("zgwj"));
    t.zdwj = number(At("zdwj"));
    t.gwhl = number(At("gwhl"));
    t.dwft = number(At("dwft"));
    t.sfxzqztj = flag(At("sfxzqztj"));
    t.zfz = number(At("zfz"));
    t.sfajg = flag(At("sfajg"));
    // Both bounds share one parsing path, and each is written only when its own composite has
    // exactly two parts.
    for (auto [column, bound] : {std::pair{At("qjsx"), &t.qjsx}, std::pair{At("qjxx"), &t.qjxx}}) {
        if (std::array<std::string_view, 2> p; composite(column, p)) {
            bound->price = ReadNumber(p[0]);
            bound->crossed = ParseBoolText(p[1]);
        }
    }
    t.cxcz = integer(At("cxcz"));
    t.mcmr = number(At("mcmr"));
    t.mcmc = number(At("mcmc"));
    t.mrcs = integer(At("mrcs"));
    t.ymcs = integer(At("ymcs"));
    t.sccjj = number(At("sccjj"));
    t.sccjl = number(At("sccjl"));
    t.cjszmc = number(At("cjszmc"));
    t.cjxdmr = number(At("cjxdmr"));
    t.zdgdftmr = number(At("zdgdftmr"));
    t.sfascmrgsd = flag(At("sfascmrgsd"));
    t.ascmrslmr = integer(At("ascmrslmr"));
    t.mrycqrsj = integer(At("mrycqrsj"));
    t.zdcc = number(At("zdcc"));
    t.sfkqjhcbsm = flag(At("sfkqjhcbsm"));
    t.zggdhlmc = number(At("zggdhlmc"));
    t.mcycqrsj = integer(At("mcycqrsj"));
    t.sfkqjhcbm = flag(At("sfkqjhcbm"));
    t.sfdcmrhycmc = flag(At("sfdcmrhycmc"));
    t.blcd = number(At("blcd"));
    t.jccjzt = flag(At("jccjzt"));
    t.zs = text(At("zs"));
    t.qzzftj = text(At("qzzftj"));
    t.mrxdjglx = text(At("mrxdjglx"));
    t.mcxdjglx = text(At("mcxdjglx"));
    t.zdjsjz = text(At("zdjsjz"));
    t.mrfs = integer(At("mrfs"));
    t.mcfs = integer(At("mcfs"));
    if (std::array<std::string_view, 2> p; composite(At("cjxx"), p)) {
        t.cjxx.cjxx1 = ReadNumber(p[0]);
        t.cjxx.cjxx2 = ReadNumber(p[1]);
    }
    return t;
}

// The 56 texts in column order, moved out of the array rather than copied.
std::vector<std::string> InsertTaskParameters(const TaskRecord& task) {
    TaskRowTexts row = TaskRowValues(task);
    return {std::make_move_iterator(row.begin()), std::make_move_iterator(row.end())};
}

// params gets 55 texts, bz_tj and then rwzt through cjxx, followed by rwid as the 56th. This
// matches the 55 SET placeholders and then the one in the WHERE clause.
std::vector<std::string> UpdateTaskParameters(const TaskRecord& task) {
    TaskRowTexts row = TaskRowValues(task);
    std::vector<std::string> params;
    params.reserve(kTaskColumnCount);
    for (size_t i = 0; i < kTaskColumnCount; ++i)
        if (i != kRwidColumn) params.push_back(std::move(row[i]));
    params.push_back(std::move(row[kRwidColumn]));
    return params;
}

}  // namespace vantorel
