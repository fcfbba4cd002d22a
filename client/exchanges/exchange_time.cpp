// The exchange clock, OLE dates, time stamps and date pictures. See exchange_time.h.
#include "client/exchanges/exchange_time.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <mutex>

namespace exchanges {
namespace {

std::mutex g_clock_mutex;
ExchangeClock g_clock;

constexpr int64_t kOleUnixEpochDays = 25569;  // 1970-01-01 as an OLE date
constexpr int64_t kSecondsPerDay = 86400;

struct CalendarTime {
    int year = 0;
    unsigned month = 0;    // 1..12
    unsigned day = 0;      // 1..31
    unsigned weekday = 0;  // 0 Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The calendar time of an OLE date, to the nearest second (VariantTimeToSystemTime's range:
// years 100 to 9999). For a negative date the fraction counts forward from its day, as OLE has it.
bool ToCalendar(OleDate time, CalendarTime& out) {
    if (!std::isfinite(time) || time < -657434.0 || time >= 2958466.0) return false;
    const double whole = std::trunc(time);
    int64_t day_number = static_cast<int64_t>(whole);
    int64_t seconds = std::llround(std::fabs(time - whole) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        day_number += time < 0 ? -1 : 1;
    }
    using namespace std::chrono;
    const sys_days days{std::chrono::days{day_number - kOleUnixEpochDays}};
    const year_month_day ymd{days};
    if (static_cast<int>(ymd.year()) > 9999 || static_cast<int>(ymd.year()) < 100) return false;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<unsigned>(ymd.month());
    out.day = static_cast<unsigned>(ymd.day());
    out.weekday = weekday{days}.c_encoding();
    out.hour = static_cast<int>(seconds / 3600);
    out.minute = static_cast<int>(seconds / 60 % 60);
    out.second = static_cast<int>(seconds % 60);
    return true;
}

void AppendNumber(std::string& out, int value, int width) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int count = static_cast<int>(end - digits);
    if (count < width) out.append(static_cast<size_t>(width - count), '0');
    out.append(digits, end);
}

constexpr std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Length of the run of `c` starting at i.
size_t RunLength(std::string_view pattern, size_t i) {
    size_t n = 0;
    while (i + n < pattern.size() && pattern[i + n] == pattern[i]) ++n;
    return n;
}

// Copies a 'quoted' run (two quotes stand for one) and returns the index after it.
size_t CopyQuoted(std::string_view pattern, size_t i, std::string& out) {
    ++i;
    while (i < pattern.size()) {
        if (pattern[i] == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            return i + 1;
        }
        out += pattern[i++];
    }
    return i;
}

// Walks a picture: a 'quoted' run is copied, every other run of one letter goes to `field`, which
// appends what the letters stand for or returns false to have them copied as they are.
template <class Field>
std::string ExpandPicture(std::string_view pattern, Field field) {
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            i = CopyQuoted(pattern, i, out);
            continue;
        }
        const size_t n = RunLength(pattern, i);
        if (!field(out, c, n)) out.append(n, c);
        i += n;
    }
    return out;
}

// d/dd, M/MM: the number; ddd, MMM: the name's first three letters; longer runs: the whole name.
void AppendDayOrMonth(std::string& out, size_t n, int number, std::string_view name) {
    if (n <= 2)
        AppendNumber(out, number, static_cast<int>(n));
    else if (n == 3)
        out += name.substr(0, 3);
    else
        out += name;
}

std::string FormatDatePart(const CalendarTime& t, std::string_view pattern) {
    return ExpandPicture(pattern, [&t](std::string& out, char c, size_t n) {
        if (c == 'd') {
            AppendDayOrMonth(out, n, static_cast<int>(t.day), kDayNames[t.weekday]);
        } else if (c == 'M') {
            AppendDayOrMonth(out, n, static_cast<int>(t.month), kMonthNames[t.month - 1]);
        } else if (c == 'y') {
            if (n <= 2)
                AppendNumber(out, t.year % 100, static_cast<int>(n));
            else
                AppendNumber(out, t.year, 4);
        } else {
            return false;
        }
        return true;
    });
}

std::string FormatTimePart(const CalendarTime& t, std::string_view pattern, bool force24) {
    return ExpandPicture(pattern, [&t, force24](std::string& out, char c, size_t n) {
        const int width = n >= 2 ? 2 : 1;
        if (c == 'h') {
            int hour = t.hour;
            if (!force24) {
                hour %= 12;
                if (hour == 0) hour = 12;
            }
            AppendNumber(out, hour, width);
        } else if (c == 'H') {
            AppendNumber(out, t.hour, width);
        } else if (c == 'm') {
            AppendNumber(out, t.minute, width);
        } else if (c == 's') {
            AppendNumber(out, t.second, width);
        } else if (c == 't') {
            const char* marker = t.hour < 12 ? "AM" : "PM";
            out += n == 1 ? std::string(1, marker[0]) : std::string(marker);
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace

void SetExchangeClock(ExchangeClock clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

std::chrono::system_clock::time_point ExchangeNow() {
    {
        std::lock_guard lock(g_clock_mutex);
        if (g_clock) return g_clock();
    }
    return std::chrono::system_clock::now();
}

OleDate ToOleDate(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    return OleDateFromUnixSeconds(seconds);
}

OleDate OleDateFromUnixSeconds(int64_t seconds) {
    // Whole days plus the time of day; a date before 1899-12-30 keeps its fraction positive in
    // OLE's sense (the day part negative, the time counted forward from midnight).
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const int64_t ole_day = days + kOleUnixEpochDays;
    const double fraction = static_cast<double>(rest) / kSecondsPerDay;
    return ole_day >= 0 ? static_cast<double>(ole_day) + fraction
                        : static_cast<double>(ole_day + (rest ? 1 : 0)) - fraction;
}

std::string MakeUnixTimestamp() { return MakeUnixTimestamp(ExchangeNow()); }

std::string MakeUnixTimestamp(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::string stamp = std::to_string(ms);
    while (stamp.size() < 13) stamp += '0';
    return stamp;
}

std::string MakeTimestampHuobi() { return MakeTimestampHuobi(ExchangeNow()); }

std::string MakeTimestampHuobi(std::chrono::system_clock::time_point now) {
    // "yyyy-MM-ddTHH%3Amm%3Ass" of the UTC time, always on the 24-hour clock (a 12-hour stamp
    // would be hours off half the day); written directly, it is made on every signed request.
    using namespace std::chrono;
    const auto seconds_now = floor<seconds>(now);
    const auto day = floor<days>(seconds_now);
    const year_month_day ymd{day};
    const int year = static_cast<int>(ymd.year());
    if (year < 100 || year > 9999) return {};
    const int64_t second_of_day = (seconds_now - day).count();
    std::string out;
    out.reserve(23);
    AppendNumber(out, year, 4);
    out += '-';
    AppendNumber(out, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    out += '-';
    AppendNumber(out, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    out += 'T';
    AppendNumber(out, static_cast<int>(second_of_day / 3600), 2);
    out += "%3A";
    AppendNumber(out, static_cast<int>(second_of_day / 60 % 60), 2);
    out += "%3A";
    AppendNumber(out, static_cast<int>(second_of_day % 60), 2);
    return out;
}

std::string FormatDateTime(OleDate time) {
    const char* time_pattern = GetLocale24HourFlag() == 1 ? "HH:mm:ss" : "hh:mm:ss";
    return FormatTimePattern(time, "yyyy-MM-dd ", time_pattern);
}

int32_t GetLocale24HourFlag() {
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return 1;  // the C locale writes %H:%M:%S
    const std::string_view format = nl_langinfo_l(T_FMT, user);
    int32_t flag = 1;
    if (format.find("%I") != std::string_view::npos || format.find("%l") != std::string_view::npos ||
        format.find("%r") != std::string_view::npos)
        flag = 0;
    freelocale(user);
    return flag;
}

std::string FormatTimePattern(OleDate time, std::string_view date_pattern, std::string_view time_pattern,
                              int32_t force24) {
    CalendarTime t;
    if (!ToCalendar(time, t)) return {};
    std::string out;
    if (date_pattern.size() > 2) out += FormatDatePart(t, date_pattern);
    if (time_pattern.size() > 2) out += FormatTimePart(t, time_pattern, force24 == 1);
    return out;
}

}  // namespace exchanges
