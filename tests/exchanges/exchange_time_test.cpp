// Time stamps on a fixed clock and date pictures.
#include "client/exchanges/exchange_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace exchanges {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Builds a UTC instant from a calendar day plus an offset into that day. For example, At(2019y / 1
// / 1, 7ms) is 1546300800 s after the epoch plus 7 ms.
std::chrono::system_clock::time_point At(std::chrono::year_month_day day, std::chrono::milliseconds time) {
    return sys_days(day) + time;
}

// While one of these is alive, every exchange time reading returns the fixed instant t. The
// destructor passes nullptr to SetExchangeClock, so the fixed reading does not outlive its scope.
class FixedClock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) {
        SetExchangeClock([t] { return t; });
    }
    ~FixedClock() { SetExchangeClock(nullptr); }
};

// Both stamps come from one clock reading. The Unix stamp is in milliseconds. The Huobi stamp
// keeps whole seconds only, with each colon written as %3A. For example, 5min + 9s + 123ms gives
// 1546300800000 + 309123 = 1546301109123, and the Huobi stamp drops the 123 ms.
TEST(ExchangeTimeTest, TimeStampsFromOneUtcReading) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point now;
        const char* unix_ms;
        const char* huobi;
    };
    const Case cases[] = {
        {At(2019y / 1 / 1, 7ms), "1546300800007", "2019-01-01T00%3A00%3A00"},
        {At(2019y / 1 / 1, 5min + 9s + 123ms), "1546301109123", "2019-01-01T00%3A05%3A09"},
        {At(2018y / 12 / 31, 23h + 30min), "1546299000000", "2018-12-31T23%3A30%3A00"},
        // The afternoon keeps the 24-hour clock whatever the locale.
        {At(2020y / 2 / 29, 13h + 5min + 9s + 999ms), "1582981509999", "2020-02-29T13%3A05%3A09"},
    };
    for (const Case& c : cases) {
        // A fresh FixedClock is made for each case and destroyed at the end of that iteration,
        // before the next case installs its own.
        FixedClock clock(c.now);
        EXPECT_EQ(MakeUnixTimestamp(), c.unix_ms);
        EXPECT_EQ(MakeTimestampHuobi(), c.huobi);
    }
}

TEST(ExchangeTimeTest, FormatTimePatternTable) {
    using namespace std::chrono;
    // The afternoon reading, 13:05:09, tests the 12-hour "hh" pattern. The morning reading,
    // 00:04:05, shows that the first hour after midnight prints as 12 under "hh".
    const OleDate afternoon = ToOleDate(At(2019y / 3 / 7, 13h + 5min + 9s));
    const OleDate morning = ToOleDate(At(2019y / 3 / 7, 0h + 4min + 5s));
    struct Case {
        OleDate time;
        const char* date;
        const char* time_pattern;
        int32_t force24;
        const char* expected;
    };
    const Case cases[] = {
        {afternoon, "yyyy-MM-dd ", "HH:mm:ss", 0, "2019-03-07 13:05:09"},
        {afternoon, "yyyy-MM-dd ", "hh:mm:ss", 0, "2019-03-07 01:05:09"},
        {afternoon, "yyyy-MM-dd ", "hh:mm:ss", 1, "2019-03-07 13:05:09"},
        {morning, "yyyy-MM-dd ", "hh:mm:ss", 0, "2019-03-07 12:04:05"},
        {afternoon, "yyyy-M-dd ", "H:m:s", 0, "2019-3-07 13:5:9"},
        {afternoon, "MMdd", "HHmmss", 1, "0307130509"},
        {afternoon, "yyyy'年'M'月'd'日'", "", 0, "2019年3月7日"},
        {afternoon, "yyyy-MM-dd", "", 0, "2019-03-07"},  // no time part
        {afternoon, "", "HH:mm", 0, "13:05"},            // no date part
        {afternoon, "", "", 0, ""},
        {afternoon, "yy", "ss", 0, ""},  // two bytes or less: no part
        {ToOleDate(At(1899y / 12 / 30, 6h)), "yyyy-MM-dd ", "HH:mm:ss", 0, "1899-12-30 06:00:00"},
        {1e9, "yyyy", "", 0, ""},  // beyond year 9999
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimePattern(c.time, c.date, c.time_pattern, c.force24), c.expected)
            << c.date << " | " << c.time_pattern;
    // OLE dates count days from 1899-12-30. 1970-01-01 is 25569 days later, and noon adds half a
    // day, giving 25569.5.
    EXPECT_DOUBLE_EQ(ToOleDate(At(1970y / 1 / 1, 12h)), 25569.5);
    EXPECT_DOUBLE_EQ(OleDateFromUnixSeconds(0), 25569.0);
    // Only the date part of the default layout is checked here.
    EXPECT_EQ(FormatDateTime(afternoon).substr(0, 11), "2019-03-07 ");
}

}  // namespace
}  // namespace exchanges
