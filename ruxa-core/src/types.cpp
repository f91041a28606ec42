/*
 * Checks, writes and reads UTC date-times. Parse reads the fixed positions first, then an optional
 * fraction, and lets IsValid judge the ranges before it hands anything out.
 */
#include <cstdio>

#include <ruxa/core/types.h>

namespace Ruxa {
namespace {

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; IsValid tests it first.
int32_t DaysInMonth(int32_t y, int32_t m) {
    static int32_t const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `n` digits at `p`; false when any is not a digit.
bool Digits(char const* p, int n, int32_t& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

}  // namespace

bool DateTime::IsValid() const {
    return year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) &&
           hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60 &&
           millisecond >= 0 && millisecond <= 999;
}

std::string DateTime::ToString() const {
    // Room for seven fields at their widest (an invalid date-time is written as it is).
    char buf[96];
    // Seven 32-bit fields take at most 11 characters each, so 77, plus 7 separators and the
    // terminator make 85 of the 96 bytes.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute, second,
                  millisecond);
    return buf;
}

bool DateTime::Parse(std::string const& text, DateTime& out) {
    // YYYY-MM-DDThh:mm:ss[.f{1,3}]Z
    if (text.size() < 20) return false;
    char const* p = text.data();
    // Filled locally, so a refused text leaves `out` untouched.
    DateTime d;
    if (!Digits(p, 4, d.year) || p[4] != '-' || !Digits(p + 5, 2, d.month) || p[7] != '-' ||
        !Digits(p + 8, 2, d.day) || (p[10] != 'T' && p[10] != 't') || !Digits(p + 11, 2, d.hour) || p[13] != ':' ||
        !Digits(p + 14, 2, d.minute) || p[16] != ':' || !Digits(p + 17, 2, d.second))
        return false;
    std::size_t i = 19;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int n = 0;
        int32_t ms = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 3) {
            ms = ms * 10 + (text[i] - '0');
            ++i;
            ++n;
        }
        // A bare '.' is refused. Shorter fractions are then scaled to milliseconds: ".5" reads as
        // 5 with n = 1 and is multiplied by ten twice, giving 500.
        if (n == 0) return false;
        while (n++ < 3) ms *= 10;
        d.millisecond = ms;
    }
    // The length test comes first, so text[i] is not read past the end. A fourth fraction digit
    // stops here too, as it stands where 'Z' must be.
    if (i + 1 != text.size() || (text[i] != 'Z' && text[i] != 'z')) return false;
    if (!d.IsValid()) return false;
    out = d;
    return true;
}

}  // namespace Ruxa
