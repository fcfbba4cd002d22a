// Time stamps on a fixed clock, date pictures, percent-encoding, code-page conversions and the
// retry of empty reads.
#include <gtest/gtest.h>

#include <stop_token>
#include <vector>

#include "client/exchanges/answer_reading.h"
#include "client/exchanges/exchange_time.h"
#include "client/exchanges/exchange_transport.h"
#include "client/exchanges/read_retries.h"
#include "client/exchanges/text_encoding.h"
#include "platform/message_pump.h"
#include "platform/settings.h"

namespace exchanges {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Builds a UTC time point from a calendar day plus the time since that day's midnight, so each
// case reads as a date and a clock time.
std::chrono::system_clock::time_point At(std::chrono::year_month_day day, std::chrono::milliseconds time) {
    return sys_days(day) + time;
}

// Holds the exchange clock at one instant for the object's lifetime, and puts the default clock
// back when it is destroyed, so each loop pass gets its own reading.
class FixedClock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) {
        // The lambda keeps its own copy of t, so the injected clock does not depend on the
        // constructor's argument staying alive.
        SetExchangeClock([t] { return t; });
    }
    ~FixedClock() { SetExchangeClock(nullptr); }
};

TEST(ExchangeHelpersTest, TimeStampsFromOneUtcReading) {
    using namespace std::chrono;
    struct Case {
        system_clock::time_point now;
        const char* unix_ms;
        const char* huobi;
    };
    // Worked number: 2019-01-01 00:00 UTC is 1546300800 seconds; adding 5 min 9 s 123 ms (309123
    // ms) gives 1546301109123. The Huobi stamp drops the milliseconds and percent-encodes each
    // colon as %3A.
    const Case cases[] = {
        {At(2019y / 1 / 1, 7ms), "1546300800007", "2019-01-01T00%3A00%3A00"},
        {At(2019y / 1 / 1, 5min + 9s + 123ms), "1546301109123", "2019-01-01T00%3A05%3A09"},
        {At(2018y / 12 / 31, 23h + 30min), "1546299000000", "2018-12-31T23%3A30%3A00"},
        // The afternoon keeps the 24-hour clock whatever the locale.
        {At(2020y / 2 / 29, 13h + 5min + 9s + 999ms), "1582981509999", "2020-02-29T13%3A05%3A09"},
    };
    for (const Case& c : cases) {
        FixedClock clock(c.now);
        EXPECT_EQ(MakeUnixTimestamp(), c.unix_ms);
        EXPECT_EQ(MakeTimestampHuobi(), c.huobi);
    }
}

TEST(ExchangeHelpersTest, FormatTimePatternTable) {
    using namespace std::chrono;
    // 00:04:05 is the case that shows a 12-hour "hh" writing midnight as 12.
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
    // An OLE date counts days from 1899-12-30: 1970-01-01 is day 25569, and noon adds half a day.
    EXPECT_DOUBLE_EQ(ToOleDate(At(1970y / 1 / 1, 12h)), 25569.5);
    EXPECT_DOUBLE_EQ(OleDateFromUnixSeconds(0), 25569.0);
    // Only the first 11 characters, the date and its trailing space, are compared.
    EXPECT_EQ(FormatDateTime(afternoon).substr(0, 11), "2019-03-07 ");
}

TEST(ExchangeHelpersTest, UrlEncodeTable) {
    struct Case {
        std::string text;
        bool keep;
        bool utf8;
        const char* expected;
    };
    // With keep false even letters are encoded. With keep true, letters, digits, '-' and '.' pass
    // through, while '_', '~', '+', '=' and '/' are still encoded.
    const Case cases[] = {
        {"a b/c_d", true, false, "a%20b%2Fc%5Fd"},
        {"ab", false, false, "%61%62"},
        {"AZaz09-.~+=", true, false, "AZaz09-.%7E%2B%3D"},
        {"", true, false, ""},
        {"\xD6\xD0", true, false, "%D6%D0"},        // one GBK character: two groups
        {"\xD6\xD0", true, true, "%E4%B8%AD"},      // converted to UTF-8 first: three
        {"dhyM+/=", true, false, "dhyM%2B%2F%3D"},  // a base64 signature
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text, c.keep, c.utf8), c.expected) << c.text;
}

TEST(ExchangeHelpersTest, CodePageConversions) {
    EXPECT_EQ(Utf8ToGbkText("filled"), "filled");
    EXPECT_EQ(Utf8ToGbkText("余额不足"), "\xD3\xE0\xB6\xEE\xB2\xBB\xD7\xE3");
    EXPECT_EQ(GbkToUtf8Text("\xD3\xE0\xB6\xEE\xB2\xBB\xD7\xE3"), "余额不足");
    // The UTF-16 result is little-endian and ends with a two-byte zero terminator: two characters
    // give 6 bytes.
    EXPECT_EQ(TextToUtf16("中a"), std::string("\x2D\x4E\x61\x00\x00\x00", 6));
    EXPECT_EQ(TextToUtf16("\xD6\xD0", 936), std::string("\x2D\x4E\x00\x00", 4));
    // Conversion stops at the zero unit, so the 'b' after it never reaches the result.
    EXPECT_EQ(Utf16ToText(std::string("\x2D\x4E\x61\x00\x00\x00\x62\x00", 8), 65001), "中a");
    EXPECT_EQ(Utf16ToText(std::string("\x2D\x4E\x00\x00", 4)), "\xD6\xD0");
    // The coin comparison ignores case but needs the whole name to match.
    EXPECT_TRUE(SameCoin("btc", "BTC"));
    EXPECT_FALSE(SameCoin("btc", "btcc"));
    EXPECT_DOUBLE_EQ(AnswerNumber("3500.12"), 3500.12);
    EXPECT_DOUBLE_EQ(AnswerNumber("null"), 0);
}

// The sleeps RetryWhileEmpty asks for, on an injected clock.
class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved_pause = platform::GetSettings().read_retry_pause_ms;
        // A fixed pause of 1000 ms lets the expected sleeps be written as plain numbers. The saved
        // value is put back in TearDown.
        platform::MutableSettings().read_retry_pause_ms = 1000;
        // The hook records each requested pause instead of sleeping, so the tests run without
        // waiting.
        platform::SetSleepHook([this](int64_t ms, std::stop_token) { m_sleeps.push_back(ms); });
    }
    void TearDown() override {
        platform::SetSleepHook(nullptr);
        platform::MutableSettings().read_retry_pause_ms = m_saved_pause;
    }
    std::vector<int64_t> m_sleeps;
    int m_saved_pause = 0;
};

TEST_F(RetryTest, ThreeTriesOneSecondApart) {
    struct Case {
        std::vector<std::string> answers;
        std::string result;
        size_t tries;
    };
    // With three empty answers the retries give up and return empty; the fourth answer is never
    // read.
    const Case cases[] = {
        {{"ok"}, "ok", 1},
        {{"", "", "ok"}, "ok", 3},
        {{"", "", "", "late"}, "", 3},
        {{"", "x"}, "x", 2},
    };
    for (const Case& c : cases) {
        m_sleeps.clear();
        size_t calls = 0;
        const std::string result = RetryWhileEmpty([&] { return c.answers[calls++]; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.tries);
        // One pause fewer than tries: no pause follows the last try or a non-empty answer.
        EXPECT_EQ(m_sleeps, std::vector<int64_t>(c.tries - 1, 1000));
    }
}

TEST_F(RetryTest, StopEndsTheTries) {
    std::stop_source stop;
    size_t calls = 0;
    std::string result = "unset";
    platform::RunWithStopToken(stop.get_token(), [&] {
        result = RetryWhileEmpty([&] {
            ++calls;
            // The stop is requested during the first read. The expectations below show that the
            // retry checks the token before pausing, so no sleep is recorded and there is no
            // second call.
            stop.request_stop();
            return std::string();
        });
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(result, "");
    EXPECT_TRUE(m_sleeps.empty());
}

}  // namespace
}  // namespace exchanges
