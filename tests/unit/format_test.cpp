/*
 * Checks which argument each specifier of a pattern takes, how its width, precision and conversion
 * shape the text, and when an error code is set. Most checks are rows of a table: each row becomes
 * a parameterized test, whose arguments are wrapped one by one and passed to FormatToString, and
 * both the text and the error code are compared. The separate tests at the end cover what a row
 * cannot express: a cut index, embedded nulls, an error code already set, the typed entry points
 * and the error category.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/format/format.h>

namespace {

using Arg = std::variant<int, std::string, char const*>;

struct Case {
    char const* pattern;
    std::vector<Arg> args;
    std::string expected;
    // True when a specifier asks for an argument that is not there. The expected text is then what
    // was written before that specifier: "x{1}y{3}z" with two arguments gives "xAy", without the
    // "z".
    bool missingArgument;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its pattern;
// without it the row would be printed as raw bytes.
void PrintTo(Case const& c, std::ostream* os) { *os << '"' << c.pattern << '"'; }

std::string RunCase(Case const& c, std::error_code& ec) {
    std::vector<Ruxa::FormatArg> args;
    for (auto const& a : c.args) {
        // The visit passes each alternative with its own type, so an int, a std::string and a C
        // string each reach FormatArg as themselves. A bare literal in a row is held as char
        // const*, so the std::string path needs an explicit std::string.
        std::visit([&](auto const& v) { args.emplace_back(v); }, a);
    }
    return Ruxa::FormatToString(c.pattern, args.data(), args.size(), ec);
}

// Two different letters, so the output shows which argument each specifier took.
std::string const A = "A";
std::string const B = "B";
// Four bytes with no terminating null after them.
char const kUnended[4] = {'a', 'b', 'c', 'd'};

class FormatCases : public testing::TestWithParam<Case> {};

TEST_P(FormatCases, FormatsAsDocumented) {
    auto const& c = GetParam();
    std::error_code ec;
    EXPECT_EQ(RunCase(c, ec), c.expected) << "pattern: " << c.pattern;
    if (c.missingArgument) {
        EXPECT_EQ(ec, Ruxa::make_error_code(Ruxa::FormatError::MoreSpecifiersThanExpected));
    } else {
        // Odd conversions such as "{1:n}" must not set an error either: they fall back to plain
        // text.
        EXPECT_FALSE(ec) << ec.message();
    }
}

// Indexes start at 1, and an index of 0 or one without digits takes the counter's argument. The
// counter moves on for explicit indexes too: in "{2} {}" the second specifier takes argument 2,
// giving "B B".
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatCases,
    testing::Values(
        Case{"a{}b{}c", {A, B}, "aAbBc", false}, Case{"{2}{1}", {A, B}, "BA", false},
        Case{"{1}{}", {A, B}, "AB", false}, Case{"{2} {}", {A, B}, "B B", false}, Case{"{0}", {A, B}, "A", false},
        Case{"{{}}", {A, B}, "{}", false}, Case{"", {}, "", false}, Case{"plain text", {}, "plain text", false},
        Case{"ab{", {"X"}, "abX", false}, Case{"ab{", {}, "ab", true}, Case{"a}b", {"X"}, "aX", false},
        Case{"}}", {}, "}", false}, Case{"{", {"X"}, "X", false}, Case{"{ 2}", {A, B}, "B", false},
        Case{"{2x}", {A, B}, "B", false}, Case{"{abc}", {A, B}, "A", false}, Case{"{-1}", {A, B}, "", true},
        Case{"{99999999999999999999999}", {A}, "", true},
        Case{"x{1}y{3}z", {A, B}, "xAy", true}, Case{"{}", {}, "", true}, Case{"{1:}", {A}, "A", false},
        Case{"unused {1}", {A, B}, "unused A", false},
        // Integer writer.
        Case{"{1:5}", {42}, "   42", false}, Case{"{1:05}", {42}, "00042", false},
        Case{"{1:-4}|", {42}, "42  |", false}, Case{"{1:x}", {255}, "ff", false}, Case{"{1:X}", {255}, "FF", false},
        Case{"{:5}", {42}, "   42", false}, Case{"{1}", {-7}, "-7", false}, Case{"{1}", {0}, "0", false},
        Case{"{1}", {-2147483647 - 1}, "-2147483648", false}, Case{"{1:+d}", {5}, "+5", false},
        Case{"{1:.3}", {7}, "007", false},
        // Text writers.
        Case{"{1:.3}", {"abcdef"}, "abc", false}, Case{"{1:8}", {"abcdef"}, "  abcdef", false},
        Case{"{1:-8}|", {"abc"}, "abc     |", false}, Case{"{1:s}", {"abc"}, "abc", false},
        Case{"{1:.3}", {std::string("abcdef")}, "abc", false},
        // A precision counts bytes, and cuts before a character it would split.
        Case{"{1:.3}", {"aé"}, "aé", false}, Case{"{1:.2}", {"aé"}, "a", false},
        Case{"{1:.3}", {"a€b"}, "a", false}, Case{"{1:.4}", {"a€b"}, "a€", false},
        Case{"{1:.3}", {"😀x"}, "", false}, Case{"{1:3.3}|", {"😀x"}, "   |", false},
        Case{"{1:.2}", {std::string("aé")}, "a", false},
        // Only the bytes a precision keeps are read: a null text, and one not ended within them.
        Case{"{1:.7}|", {static_cast<char const*>(nullptr)}, "(null)|", false},
        Case{"{1:.2}|", {kUnended}, "ab|", false},
        // Formats that make no valid conversion are written plainly.
        Case{"{1:n}", {42}, "42", false}, Case{"{1:*d}", {42}, "42", false}, Case{"{1:%n}", {42}, "42", false},
        Case{"{1:ld}", {42}, "42", false}, Case{"{1:#d}", {42}, "42", false}, Case{"{1:0c}", {65}, "65", false},
        Case{"{1:99999999999}", {42}, "42", false}, Case{"{1:1234567890123456}", {42}, "42", false},
        Case{"{1:n}", {"abc"}, "abc", false}, Case{"{1:*s}", {"abc"}, "abc", false},
        Case{"{1:0s}", {"abc"}, "abc", false}, Case{"{1:10000}", {"abc"}, "abc", false},
        // Widths and precisions are taken up to 4096, and a larger one is written plainly.
        Case{"{1:3000}", {42}, std::string(2998, ' ') + "42", false},
        Case{"{1:4095}", {42}, std::string(4093, ' ') + "42", false},
        Case{"{1:4096}", {42}, std::string(4094, ' ') + "42", false}, Case{"{1:4097}", {42}, "42", false},
        Case{"{1:.4096}", {42}, std::string(4094, '0') + "42", false}, Case{"{1:.4097}", {42}, "42", false},
        Case{"{1:-4096}|", {"abc"}, "abc" + std::string(4093, ' ') + "|", false},
        Case{"{1:4097}", {"abc"}, "abc", false}));

TEST(Format, IndexTextIsCutAfterTwentyCharacters) {
    // Twenty zeros then "1": the "1" is cut off, the index is 0, so the counter selects.
    std::string const pattern = "{" + std::string(20, '0') + "1}{}";
    EXPECT_EQ(Ruxa::Format(pattern, A, B), "AB");
}

TEST(Format, StringArgumentKeepsEmbeddedNulOnlyWhenWrittenPlainly) {
    // The explicit length keeps all five bytes; built from the literal alone, the string would end
    // at the null.
    std::string const withNul("ab\0cd", 5);
    EXPECT_EQ(Ruxa::Format("{1}", withNul), withNul);
    EXPECT_EQ(Ruxa::Format("{1:s}", withNul), withNul);
    // With a width the text ends at the null: "ab" is two bytes, padded to three.
    EXPECT_EQ(Ruxa::Format("{1:3}", withNul), " ab");
}

TEST(Format, SuccessLeavesTheErrorCodeAsItWas) {
    std::error_code ec = Ruxa::make_error_code(Ruxa::FormatError::NamedArgumentNotFound);
    Ruxa::FormatArg const arg("x");
    EXPECT_EQ(Ruxa::FormatToString("{}", &arg, 1, ec), "x");
    // Still the value set beforehand, so a caller must pass in a cleared code to tell success from
    // failure.
    EXPECT_EQ(ec.value(), 1);
}

TEST(Format, TypedEntryDropsTheError) {
    // Only the text comes back, so the missing second argument shows just as output that stops
    // before "{2}".
    EXPECT_EQ(Ruxa::Format("{1} and {2}", std::string("one")), "one and ");
    EXPECT_EQ(Ruxa::FormatValue(std::string("same")), "same");
}

TEST(FormatCategory, NamesAndTexts) {
    auto const& category = Ruxa::GetFormatCategory();
    EXPECT_STREQ(category.name(), "Ruxa Format Error");
    EXPECT_EQ(category.message(1), "Named argument not found.");
    EXPECT_EQ(category.message(2), "Empty Named specifier found.");
    EXPECT_EQ(category.message(3), "More specifiers than expected.");
    EXPECT_EQ(category.message(0), "format error");
    EXPECT_EQ(category.message(42), "format error");
    // Error codes compare their categories by address, so make_error_code has to use this same
    // object for equal codes to match.
    EXPECT_EQ(&Ruxa::make_error_code(Ruxa::FormatError::MoreSpecifiersThanExpected).category(), &category);
}

}  // namespace
