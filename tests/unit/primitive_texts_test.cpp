// The texts that stand for booleans, 64-bit integers, doubles and date-times: what every reader of
// a string value takes and the value it reads, what it refuses, and the texts the values are
// written as. The expected values are written out by hand.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std.h>
#include <ruxa/packages/std_errors.h>

#include "values.h"

namespace {

using Ruxa::BaseMessage;
using Ruxa::DateTime;
using Ruxa::Data::DataDefinition;
using Ruxa::Data::DataValue;
using Ruxa::Data::ValueToNativeAdapter;
using namespace RuxaTest;

// Runs tables of hand-written rows through the library's readers and writers of primitive values.
// One shared checker sends each text through four readers and compares the verdict, the target
// and, for three of them, the reported message ids; a second one writes each value and reads the
// text back. Both are templates over the primitive and rely on a comparison, a sentinel for
// untouched targets and a printer chosen by type; the first also needs a field reader overload.
// Testing a further primitive therefore means supplying each of these before adding its table.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One line of a table. An empty pair of braces as the second member gives an empty optional, so
// {"1.0", {}} expects a refusal, while {"0", 0} expects the text to be accepted with the value
// zero.
template <class T>
struct Row {
    char const* text;
    std::optional<T> value;  // none: the text is refused
};

bool Same(bool a, bool b) { return a == b; }
bool Same(int64_t a, int64_t b) { return a == b; }
// NaN never equals itself, so two NaNs are matched before the ordinary comparison and a NaN
// against a number fails. The sign bit is compared because == treats 0.0 and -0.0 as equal, which
// would hide a lost sign in the "-0" row. There is no tolerance: a value that is off by one bit
// fails.
bool Same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);  // -0 is not 0
}
bool Same(DateTime const& a, DateTime const& b) { return a == b; }

// What a refusal must leave in the target.
template <class T>
T Untouched();
// The sentinel is true, so a reader that stores false before it refuses a text shows up as a
// changed target.
template <>
bool Untouched<bool>() { return true; }
// No integer row expects 4242. A reader that stored the 12 it had parsed from "12x" before
// refusing would leave 12 here and fail the comparison.
template <>
int64_t Untouched<int64_t>() { return 4242; }
template <>
double Untouched<double>() { return 42.5; }
// A valid date-time that no row uses, with the same small number in every field after the year, so
// a refusal that overwrote even one field is noticed.
template <>
DateTime Untouched<DateTime>() { return DateTime(1999, 9, 9, 9, 9, 9, 9); }

// Gives failure messages the library's own text form, so doubles and date-times print as they
// appear in the tables.
template <class T>
std::string Shown(T const& v) { return DataValue::Create<T>(v)->ToString(); }

// The text as a field of a generated structure: required for the boolean and the integer,
// optional for the double and the date-time, whose fields are all optional. None when refused.
std::optional<bool> ReadField(bool const*, ValuePtr const& text, std::list<BaseMessage>& messages) {
    // The unnamed pointer parameter carries no data. Overloads can't be chosen by return type, so
    // the caller passes a null pointer of the wanted type to pick the structure whose field has
    // that primitive.
    Com::Zelkor::Ruxa::Std::Errors::TransientIndication native;
    if (!ValueToNativeAdapter::Adapt(Struct("t", {{"is_transient", text}}), &native, messages)) return std::nullopt;
    return native.isTransient();
}
std::optional<int64_t> ReadField(int64_t const*, ValuePtr const& text, std::list<BaseMessage>& messages) {
    Com::Zelkor::Ruxa::Example::Quotas::QuotaInfo native;
    // The user and the labels are given fixed, well-formed values, so the text under test is the
    // one thing that changes from row to row.
    if (!ValueToNativeAdapter::Adapt(Struct("q", {{"user", Str("u")}, {"used", text}, {"labels", Strings({})}}),
                                     &native, messages))
        return std::nullopt;
    return native.used();
}
std::optional<double> ReadField(double const*, ValuePtr const& text, std::list<BaseMessage>& messages) {
    Com::Zelkor::Ruxa::Std::LocalizationParam native;
    // A conversion that succeeds but leaves the optional field unset also returns none. The caller
    // would take that for a refusal, which is why texts that leave the field unset mustn't reach
    // this function.
    if (!ValueToNativeAdapter::Adapt(Struct("p", {{"d", text}}), &native, messages) || !native.d()) return std::nullopt;
    return *native.d();
}
std::optional<DateTime> ReadField(DateTime const*, ValuePtr const& text, std::list<BaseMessage>& messages) {
    Com::Zelkor::Ruxa::Std::LocalizationParam native;
    if (!ValueToNativeAdapter::Adapt(Struct("p", {{"dt", text}}), &native, messages) || !native.dt())
        return std::nullopt;
    return *native.dt();
}

// Every reader of a primitive from a string value agrees with the row: the core's own, the
// typed conversion, the check of a value against the primitive's definition, and a structure's
// field.
template <class T>
void Check(std::vector<Row<T>> const& rows) {
    // The whole expected list for a refused text: one message with this id and nothing else,
    // whether the text is read directly, by the typed conversion or as a field.
    std::vector<std::string> const refusal{"ruxa.data.value.parse.failed"};
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string("text '") + row.text + "'");
        ValuePtr const text = Str(row.text);
        bool const accepted = row.value.has_value();

        std::list<BaseMessage> messages;
        T out = Untouched<T>();
        EXPECT_EQ(DataValue::ToPrimitive<T>(text, out, messages), accepted);
        // The target is compared on refusal as well: it must still hold the sentinel set two lines
        // earlier. The row's optional is dereferenced only when it has a value, since the
        // conditional evaluates just the chosen side.
        EXPECT_TRUE(Same(out, accepted ? *row.value : Untouched<T>())) << Shown(out);
        EXPECT_EQ(Ids(messages), accepted ? std::vector<std::string>{} : refusal);

        // Both the list and the target are reset between readers. Otherwise the messages of the
        // first reader would be counted against the second, and a value it had stored could pass
        // for the second one's work.
        messages.clear();
        out = Untouched<T>();
        EXPECT_EQ(ValueToNativeAdapter::Adapt(text, &out, messages), accepted);
        EXPECT_TRUE(Same(out, accepted ? *row.value : Untouched<T>())) << Shown(out);
        EXPECT_EQ(Ids(messages), accepted ? std::vector<std::string>{} : refusal);

        messages.clear();
        // Only the verdict is compared here; whatever messages the check adds are dropped by the
        // clear that follows.
        EXPECT_EQ(Ruxa::Data::CheckValue(*DataDefinition::Create<T>(), text, messages), accepted);

        // An empty text leaves an optional field unset, so only the others are read as fields.
        if (!*row.text) continue;
        messages.clear();
        // The cast null pointer only selects the overload for T and is never dereferenced.
        auto const field = ReadField(static_cast<T const*>(nullptr), text, messages);
        // This assertion leaves the function, so the rows after a mismatch are not run, while the
        // expectations above let the loop go on. The trace names the text in either case.
        ASSERT_EQ(field.has_value(), accepted);
        if (field) {
            EXPECT_TRUE(Same(*field, *row.value)) << Shown(*field);
        }
        EXPECT_EQ(Ids(messages), accepted ? std::vector<std::string>{} : refusal);
    }
}

// Exactly two spellings are accepted. Other letter cases, digits, words, surrounding blanks and
// trailing characters are refused, so nothing is trimmed or folded before the comparison.
TEST(PrimitiveTexts, Booleans) {
    Check<bool>({{"true", true},
                 {"false", false},
                 {"True", {}},
                 {"FALSE", {}},
                 {"1", {}},
                 {"0", {}},
                 {"yes", {}},
                 {"t", {}},
                 {"", {}},
                 {" true", {}},
                 {"true ", {}},
                 {"truefalse", {}}});
}

// Leading zeros don't switch to octal: "007" is 7. The lower limit has a magnitude one greater
// than the upper, so digits gathered as a positive number and negated afterwards would overflow on
// it. 18446744073709551616 is 2 to the 64th, which wraps to 0 in unchecked 64-bit arithmetic and
// must be refused instead.
TEST(PrimitiveTexts, Integers) {
    Check<int64_t>({{"0", 0},
                    {"-0", 0},
                    {"+0", 0},
                    {"12", 12},
                    {"+12", 12},
                    {"-12", -12},
                    {"007", 7},
                    {"-007", -7},
                    {"9223372036854775807", kMax},
                    {"+9223372036854775807", kMax},
                    {"-9223372036854775808", kMin},
                    {"-9223372036854775807", kMin + 1},
                    // one past either end, and far past
                    {"9223372036854775808", {}},
                    {"-9223372036854775809", {}},
                    {"18446744073709551616", {}},
                    {"99999999999999999999", {}},
                    // one sign at most, and a sign needs digits
                    {"+-5", {}},
                    {"-+5", {}},
                    {"--5", {}},
                    {"++5", {}},
                    {"+", {}},
                    {"-", {}},
                    {"", {}},
                    // no fractions, exponents, other bases, separators or spaces
                    {"1.0", {}},
                    {"1.", {}},
                    {".5", {}},
                    {"1e3", {}},
                    {"0x10", {}},
                    {"1_000", {}},
                    {"1,000", {}},
                    {" 5", {}},
                    {"5 ", {}},
                    {"12x", {}}});
}

// 9007199254740993 is 2 to the 53rd plus 1 and lies halfway between two doubles, hence the
// expected value one lower. Subnormal numbers are accepted down to 5e-324, but 1e-400 is refused
// and not read as zero, just as 1e309 is refused and not read as infinity.
TEST(PrimitiveTexts, Doubles) {
    Check<double>({{"0", 0.0},
                   {"-0", -0.0},
                   {"0.0", 0.0},
                   {"-0.0", -0.0},
                   {"12", 12.0},
                   {"2.5", 2.5},
                   {"-2.5", -2.5},
                   {".5", 0.5},
                   {"-.5", -0.5},
                   {"5.", 5.0},
                   {"0.1", 0.1},
                   {"1e3", 1000.0},
                   {"1E3", 1000.0},
                   {"1e+3", 1000.0},
                   {"1e-3", 0.001},
                   {"-1.5E-2", -0.015},
                   {"2.5e10", 25000000000.0},
                   {"1e308", 1e308},
                   {"1.7976931348623157e308", 1.7976931348623157e308},
                   {"-1.7976931348623157e308", -1.7976931348623157e308},
                   {"2.2250738585072014e-308", 2.2250738585072014e-308},
                   {"5e-324", 4.9406564584124654e-324},
                   {"9007199254740993", 9007199254740992.0},  // rounds to the nearest even double
                   // the special values as they are written
                   {"NaN", kNaN},
                   {"Infinity", kInf},
                   {"-Infinity", -kInf},
                   // and the C library's spellings of them, which the reader takes too
                   {"inf", kInf},
                   {"-INF", -kInf},
                   {"nan", kNaN},
                   // too large or too small for a double
                   {"1e309", {}},
                   {"-1e309", {}},
                   {"1e-400", {}},
                   // a double takes no '+'
                   {"+1.5", {}},
                   {"+Infinity", {}},
                   {"+NaN", {}},
                   // malformed
                   {"", {}},
                   {"-", {}},
                   {".", {}},
                   {"e3", {}},
                   {"1e", {}},
                   {"1e+", {}},
                   {"--1", {}},
                   {"-+1", {}},
                   {"1.5.", {}},
                   {"1,5", {}},
                   {"0x1p3", {}},
                   {" 1", {}},
                   {"1 ", {}},
                   {"NaNx", {}},
                   {"Infinityx", {}},
                   {"infinit", {}}});
}

// The digits after the point are scaled by their position: ".5" gives 500 milliseconds, ".05"
// gives 50 and ".005" gives 5. Reading them as a plain number would make all three 5.
TEST(PrimitiveTexts, DateTimes) {
    Check<DateTime>({{"2026-12-27T10:20:30Z", DateTime(2026, 12, 27, 10, 20, 30, 0)},
                     // a fraction of one, two or three digits is of a second
                     {"2026-12-27T10:20:30.5Z", DateTime(2026, 12, 27, 10, 20, 30, 500)},
                     {"2026-12-27T10:20:30.50Z", DateTime(2026, 12, 27, 10, 20, 30, 500)},
                     {"2026-12-27T10:20:30.500Z", DateTime(2026, 12, 27, 10, 20, 30, 500)},
                     {"2026-12-27T10:20:30.05Z", DateTime(2026, 12, 27, 10, 20, 30, 50)},
                     {"2026-12-27T10:20:30.050Z", DateTime(2026, 12, 27, 10, 20, 30, 50)},
                     {"2026-12-27T10:20:30.005Z", DateTime(2026, 12, 27, 10, 20, 30, 5)},
                     {"2026-12-27T10:20:30.12Z", DateTime(2026, 12, 27, 10, 20, 30, 120)},
                     {"2026-12-27T10:20:30.123Z", DateTime(2026, 12, 27, 10, 20, 30, 123)},
                     {"2026-12-27T10:20:30.999Z", DateTime(2026, 12, 27, 10, 20, 30, 999)},
                     {"2026-12-27T10:20:30.0Z", DateTime(2026, 12, 27, 10, 20, 30, 0)},
                     {"2026-12-27T10:20:30.000Z", DateTime(2026, 12, 27, 10, 20, 30, 0)},
                     // finer fractions are refused rather than cut short
                     {"2026-12-27T10:20:30.5000Z", {}},
                     {"2026-12-27T10:20:30.1234Z", {}},
                     {"2026-12-27T10:20:30.123456Z", {}},
                     {"2026-12-27T10:20:30.Z", {}},
                     // the separators in lower case
                     {"2026-12-27t10:20:30z", DateTime(2026, 12, 27, 10, 20, 30, 0)},
                     {"2026-12-27t10:20:30.25z", DateTime(2026, 12, 27, 10, 20, 30, 250)},
                     // leap days: every fourth year, not every hundredth, every four hundredth
                     {"2024-02-29T00:00:00Z", DateTime(2024, 2, 29)},
                     {"2000-02-29T23:59:59.999Z", DateTime(2000, 2, 29, 23, 59, 59, 999)},
                     {"2023-02-29T00:00:00Z", {}},
                     {"1900-02-29T00:00:00Z", {}},
                     {"2100-02-29T00:00:00Z", {}},
                     {"2023-02-28T00:00:00Z", DateTime(2023, 2, 28)},
                     // the ends of each field
                     {"0000-01-01T00:00:00Z", DateTime(0, 1, 1)},
                     {"9999-12-31T23:59:59.999Z", DateTime(9999, 12, 31, 23, 59, 59, 999)},
                     {"2016-12-31T23:59:60Z", DateTime(2016, 12, 31, 23, 59, 60)},  // a leap second
                     {"2026-04-30T00:00:00Z", DateTime(2026, 4, 30)},
                     {"2026-01-31T00:00:00Z", DateTime(2026, 1, 31)},
                     {"2026-00-10T00:00:00Z", {}},
                     {"2026-13-10T00:00:00Z", {}},
                     {"2026-04-31T00:00:00Z", {}},
                     {"2026-01-32T00:00:00Z", {}},
                     {"2026-01-00T00:00:00Z", {}},
                     {"2026-01-01T24:00:00Z", {}},
                     {"2026-01-01T23:60:00Z", {}},
                     {"2026-01-01T23:59:61Z", {}},
                     // UTC only, written in full
                     {"2026-01-01T00:00:00", {}},
                     {"2026-01-01T00:00:00.5", {}},
                     {"2026-01-01T00:00:00+00:00", {}},
                     {"2026-01-01T00:00:00.5+01:00", {}},
                     {"2026-01-01T00:00:00ZZ", {}},
                     {"2026-01-01T00:00:00Z ", {}},
                     {" 2026-01-01T00:00:00Z", {}},
                     {"2026-01-01 00:00:00Z", {}},
                     {"2026-01-01", {}},
                     {"2026-1-01T00:00:00Z", {}},
                     {"2026-01-01T0:00:00Z", {}},
                     {"20260101T000000Z", {}},
                     {"2026/01/01T00:00:00Z", {}},
                     {"+2026-01-01T00:00:00Z", {}},
                     {"-001-01-01T00:00:00Z", {}},
                     {"2026-01-01T00:00:00,5Z", {}},
                     {"", {}}});
}

// The text form of each primitive, and that this text reads back as the same value.
template <class T>
void WrittenAndReadBack(std::vector<std::pair<T, char const*>> const& rows) {
    // The text is tested as output first and then as input, so a failure tells whether the writer
    // or the reader is at fault. If the text is refused, the assertion ends the run for this
    // primitive.
    for (auto const& [value, text] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DataValue::Create<T>(value)->ToString(), text);
        std::list<BaseMessage> messages;
        T back = Untouched<T>();
        ASSERT_TRUE(DataValue::ToPrimitive<T>(Str(text), back, messages));
        EXPECT_TRUE(Same(back, value)) << Shown(back);
    }
}

TEST(PrimitiveTexts, WrittenTextsReadBackAsTheSameValue) {
    WrittenAndReadBack<bool>({{true, "true"}, {false, "false"}});
    WrittenAndReadBack<int64_t>(
        {{0, "0"}, {-1, "-1"}, {kMax, "9223372036854775807"}, {kMin, "-9223372036854775808"}});
    // Doubles are written with no more digits than reading back needs: 0.1 stays "0.1", and the
    // smallest subnormal becomes "5e-324". Exponents carry a sign and at least two digits, as in
    // "1e+16" and "1e-07", so the reader has to take a plus sign there although it refuses one in
    // front of the number.
    WrittenAndReadBack<double>({{0.0, "0"},
                                {-0.0, "-0"},
                                {2.5, "2.5"},
                                {0.1, "0.1"},
                                {-0.015, "-0.015"},
                                {100.0, "100"},
                                {1e16, "1e+16"},
                                {1e-7, "1e-07"},
                                {1.7976931348623157e308, "1.7976931348623157e+308"},
                                {4.9406564584124654e-324, "5e-324"},
                                {kNaN, "NaN"},
                                {kInf, "Infinity"},
                                {-kInf, "-Infinity"}});
    // Milliseconds are written with three digits even when they are zero. Second 60 reads back on
    // a day in February too, so it isn't tied to the dates on which leap seconds were really
    // added.
    WrittenAndReadBack<DateTime>({{DateTime(), "1970-01-01T00:00:00.000Z"},
                                  {DateTime(2026, 12, 27, 10, 20, 30, 500), "2026-12-27T10:20:30.500Z"},
                                  {DateTime(2024, 2, 29, 23, 59, 60, 5), "2024-02-29T23:59:60.005Z"},
                                  {DateTime(0, 1, 1, 0, 0, 0, 50), "0000-01-01T00:00:00.050Z"},
                                  {DateTime(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"}});
}

}  // namespace
