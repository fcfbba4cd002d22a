#include "client/store/shared_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <locale>
#include <stop_token>
#include <string>
#include <vector>

#include "client/store/task_record.h"
#include "platform/managed_thread.h"
#include "platform/message_pump.h"

// glibc keeps the LOCPATH list of the comma locale below for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using vantorel::FormatTruncated;
using vantorel::FormatTwoDecimals;

struct TruncatedCase {
    double value;
    int32_t decimals;
    const char* text;
};

const TruncatedCase kTruncatedCases[] = {
    {0.123456789, 6, "0.123456"},
    {8.5, 6, "8.5"},  // no zeros added
    {10, 6, "10"},
    {-1.23456789, 6, "-1.234567"},
    {1234.5678, 2, "1234.56"},
    {0.999999999, 6, "0.999999"},                // cut, not rounded up to 1
    {123456789.123456789, 6, "123456789.1235"},  // only four decimals survive 13 digits
    {7, 0, "7"},
    {5.7, 0, "5"},   // no bare "."
    {5.7, -3, "5"},  // a negative count acts as 0
    {-0.5, 0, "0"},
    {0, 6, "0"},
    {-2.675, 2, "-2.67"},
    {99.995, 2, "99.99"},
    // Values whose 13-digit text has an exponent come out in plain decimals.
    {0.00001234, 8, "0.00001234"},
    {0.00001234, 6, "0.000012"},
    {-0.00001234, 10, "-0.00001234"},
    {1e-9, 8, "0.00000000"},
    {1.5e13, 2, "15000000000000"},
    {1234567890123456.0, 4, "1234567890123000"},  // 13 significant digits, as "%.13g"
    {std::numeric_limits<double>::infinity(), 2, "inf"},
};

struct TwoDecimalsCase {
    double value;
    const char* text;
};

const TwoDecimalsCase kTwoDecimalsCases[] = {
    {2.675, "2.68"},  // just below the half in binary, carried up
    {-2.675, "-2.68"},
    {1.005, "1.01"},
    {99.995, "100.00"},
    {12.5, "12.50"},
    {3, "3.00"},
    {100, "100.00"},
    {0, "0.00"},
    {0.004, "0.00"},
    {-0.004, "0.00"},
    {-3.5, "-3.50"},
    {1e-9, "0.00"},
    {123456789.123456789, "123456789.12"},
    {1e15, "1000000000000000.00"},  // never an exponent
};

void ExpectNumberTables() {
    for (const auto& c : kTruncatedCases)
        EXPECT_EQ(FormatTruncated(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
    for (const auto& c : kTwoDecimalsCases) EXPECT_EQ(FormatTwoDecimals(c.value), c.text) << c.value;
}

TEST(SharedHelpers, NumberTexts) { ExpectNumberTables(); }

// Switches the process to a locale whose decimal mark is a comma, building one with localedef in a
// temporary folder when none is installed. Restores the C locale on destruction.
class CommaLocale {
public:
    CommaLocale() {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (Use(name)) return;
        m_dir = std::filesystem::temp_directory_path() / ("vantorel-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (m_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && !std::filesystem::exists(m_dir / "de_DE.UTF-8")) return;
        setenv("LOCPATH", m_dir.c_str(), 1);
        Use("de_DE.UTF-8");
    }
    ~CommaLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    bool active() const { return m_active; }

private:
    bool Use(const char* name) {
        if (!std::setlocale(LC_ALL, name)) return false;
        try {
            std::locale::global(std::locale(name));
        } catch (...) {
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        m_active = std::string(buf) == "0,5";
        return m_active;
    }

    std::filesystem::path m_dir;
    bool m_active = false;
};

TEST(SharedHelpers, NumberTextsUnderACommaDecimalLocale) {
    CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale can be made on this machine";
    ExpectNumberTables();
    // Task rows are written and read with the point too.
    vantorel::TaskRecord t;
    t.sccjj = 8.5;
    t.qjsx = {10.25, 1};
    const auto row = vantorel::TaskRowValues(t);
    EXPECT_EQ(row[32], "8.5");       // sccjj
    EXPECT_EQ(row[25], "10.25_真");  // qjsx
    const auto read = vantorel::ReadTaskRow([&](std::string_view column) {
        for (size_t i = 0; i < vantorel::kTaskColumnCount; ++i)
            if (vantorel::kTaskColumns[i] == column) return row[i];
        return std::string();
    });
    EXPECT_EQ(read, t);
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

TEST(SharedHelpers, CodePageConversions) {
    // GBK "真" (D5 E6) -> UTF-8 E7 9C 9F and the converter's zero terminator.
    EXPECT_EQ(vantorel::ConvertToUtf8(Bytes({0xD5, 0xE6})), Bytes({0xE7, 0x9C, 0x9F, 0x00}));
    EXPECT_EQ(vantorel::ConvertToUtf8("btc_usdt"), std::string("btc_usdt\0", 9));
    EXPECT_EQ(vantorel::ConvertToUtf8(""), "");

    // UTF-16LE "A", U+771F, the pair D83D DE00 (U+1F600) and the terminator.
    const std::string utf16 = Bytes({'A', 0, 0x1F, 0x77, 0x3D, 0xD8, 0x00, 0xDE, 0, 0});
    EXPECT_EQ(vantorel::Utf16ToUtf8Bytes(utf16),
              Bytes({'A', 0xE7, 0x9C, 0x9F, 0xF0, 0x9F, 0x98, 0x80, 0x00}));
    EXPECT_EQ(vantorel::Utf16ToUtf8Bytes(""), "");

    EXPECT_EQ(vantorel::Utf8BytesToGbkText(Bytes({0xE5, 0x81, 0x87})), Bytes({0xBC, 0xD9}));  // "假"
    EXPECT_EQ(vantorel::Utf8BytesToGbkText("btc_usdt"), "btc_usdt");
    EXPECT_EQ(vantorel::Utf8BytesToGbkText(""), "");
    EXPECT_EQ(vantorel::Utf8BytesToGbkText(Bytes({0xF0, 0x9F, 0x98, 0x80})), "?");  // no GBK form
    EXPECT_EQ(vantorel::Utf8BytesToGbkText(Bytes({'a', 0xFF, 'b'})), "a?b");        // damaged UTF-8
}

TEST(SharedHelpers, FlagWords) {
    EXPECT_EQ(vantorel::BoolToText(1), "真");
    for (int32_t v : {0, 2, -1}) EXPECT_EQ(vantorel::BoolToText(v), "假") << v;
    EXPECT_EQ(vantorel::ParseBoolText(vantorel::BoolToText(1)), 1);
    for (const char* text : {"假", "", "true", "1", " 真", "真 "})
        EXPECT_EQ(vantorel::ParseBoolText(text), 0) << text;
}

struct WaitCase {
    std::optional<int32_t> amount;
    std::optional<int32_t> unit;
    int64_t milliseconds;
};

const WaitCase kWaitCases[] = {
    {3, 1, 3000},
    {2, 2, 120000},
    {1, 3, 3600000},
    {250, std::nullopt, 250},
    {4, 7, 28},  // another unit is its own milliseconds per unit
    {0, 1, 0},
    {-5, 1, -5000},
    {std::nullopt, std::nullopt, 324000000000000},  // 18000000 x 18000000: for ever in practice
    {std::nullopt, 1, 0},
};

TEST(SharedHelpers, WaitUnits) {
    for (const auto& c : kWaitCases)
        EXPECT_EQ(vantorel::WaitWithMessagesMilliseconds(c.amount, c.unit), c.milliseconds)
            << c.amount.value_or(-999) << " / " << c.unit.value_or(-999);

    // Off the UI thread the wait sleeps exactly that long; nothing for a wait of 0 or less.
    std::vector<int64_t> slept;
    platform::SetSleepHook([&](int64_t ms, std::stop_token) { slept.push_back(ms); });
    EXPECT_TRUE(vantorel::WaitWithMessages(3, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(0, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(-5, 1));
    EXPECT_TRUE(vantorel::WaitWithMessages(4, 7));
    platform::SetSleepHook(nullptr);
    EXPECT_EQ(slept, (std::vector<int64_t>{3000, 28}));
}

// A UI thread whose pump records the waits it is asked to process.
class RecordingPump final : public platform::MessagePump {
public:
    bool IsUiThread() const override { return true; }
    void ProcessPending() override {}
    void WaitProcessing(int64_t ms) override { waits.push_back(ms); }
    std::vector<int64_t> waits;
};

TEST(SharedHelpers, WaitOnTheUiThreadProcessesItsEvents) {
    RecordingPump pump;
    platform::SetMessagePump(&pump);
    vantorel::WaitWithMessages(2, 2);
    platform::SetMessagePump(nullptr);
    EXPECT_EQ(pump.waits, (std::vector<int64_t>{120000}));
}

TEST(SharedHelpers, AnEndlessWaitEndsWhenItsThreadIsStopped) {
    platform::ManagedThread thread;
    std::atomic<bool> returned{false};
    thread.Start("waiter", [&] {
        vantorel::WaitWithMessages();
        returned = true;
    });
    thread.Stop();
    EXPECT_TRUE(returned.load());
}

}  // namespace
