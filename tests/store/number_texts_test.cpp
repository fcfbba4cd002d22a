// FormatTruncated and FormatTwoDecimals by table, also under a comma-decimal locale.
#include "client/store/number_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <locale>
#include <string>

#include "client/store/task_record.h"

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

TEST(NumberTexts, NumberTexts) { ExpectNumberTables(); }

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

TEST(NumberTexts, NumberTextsUnderACommaDecimalLocale) {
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
    vantorel::TaskRowViews texts;
    std::copy(row.begin(), row.end(), texts.begin());
    EXPECT_EQ(vantorel::ReadTaskRow(texts), t);
}

}  // namespace
