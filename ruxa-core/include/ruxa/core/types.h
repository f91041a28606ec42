#pragma once
// Plain value types of the data model.

#include <cstdint>
#include <string>

#include <ruxa/core/export.h>

namespace Ruxa {

// The value holder of every enumeration: an index and, for a name this side does not know,
// the text received.
class Enum {
public:
    int32_t index = 0;
    std::string text;

    Enum() = default;
    explicit Enum(int32_t index_) : index(index_) {}
    Enum(int32_t index_, std::string text_) : index(index_), text(std::move(text_)) {}
};

// A point in time, in UTC, to the millisecond. Its text form is ISO 8601:
// "YYYY-MM-DDThh:mm:ss.sssZ".
class RUXA_CORE_API DateTime {
public:
    int32_t year = 1970;
    int32_t month = 1;   // 1..12
    int32_t day = 1;     // 1..31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;

    DateTime() = default;
    DateTime(int32_t year_, int32_t month_, int32_t day_, int32_t hour_ = 0, int32_t minute_ = 0,
             int32_t second_ = 0, int32_t millisecond_ = 0)
        : year(year_), month(month_), day(day_), hour(hour_), minute(minute_), second(second_),
          millisecond(millisecond_) {}

    std::string ToString() const;
    // Accepts "YYYY-MM-DDThh:mm:ss[.fff]Z" (the fraction 1 to 3 digits; "z" and "t" too).
    static bool Parse(std::string const& text, DateTime& out);
    bool IsValid() const;

    friend bool operator==(DateTime const&, DateTime const&) = default;
};

// The type of an operation without result.
struct Void {
    friend bool operator==(Void const&, Void const&) = default;
};

// The input of an operation without parameters.
struct OperationInput {
    bool present = true;
};

}  // namespace Ruxa
