#pragma once
// How the example prints what crossed the boundary: value texts laid out over lines, and lists
// and texts filled to the width of the output.

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace Output {

// The output keeps to this many columns where it can.
inline constexpr std::size_t kWidth = 120;

// Steps over a value text's quoted texts, and counts how deep in brackets each character is.
struct Scanner {
    bool quoted = false;
    bool escaped = false;
    int depth = 0;
    // False for a character inside a quoted text.
    bool Outside(char c) {
        if (quoted) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                quoted = false;
            }
            return false;
        }
        if (c == '"') {
            quoted = true;
            return false;
        }
        if (c == '{' || c == '[' || c == '(') ++depth;
        if (c == '}' || c == ']' || c == ')') --depth;
        return true;
    }
};

// The column `out` has reached.
inline std::size_t Column(std::string const& out) {
    auto const newline = out.rfind('\n');
    return newline == std::string::npos ? out.size() : out.size() - newline - 1;
}

// Writes a part that cannot be opened. One that ends in a quoted text too long for the line is
// cut short within the text, marked `..."`; true when it is.
inline bool WriteWhole(std::string& out, std::string_view text, std::string_view tail) {
    std::size_t const used = Column(out) + tail.size();
    std::size_t const room = used < kWidth ? kWidth - used : 0;
    std::size_t quote = std::string_view::npos;
    if (text.size() > room && text.size() > 1 && text.back() == '"') {
        Scanner scan;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool const before = scan.quoted;
            scan.Outside(text[i]);
            if (!before && scan.quoted) quote = i;
        }
    }
    std::size_t keep = room > 4 ? room - 4 : 0;
    if (quote == std::string_view::npos || keep <= quote + 1) {
        out += text;
        out += tail;
        return false;
    }
    // Never within a character of several bytes, nor just after the backslash of an escape.
    while (keep > quote + 1 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    std::size_t backslashes = 0;
    while (keep - backslashes > quote + 1 && text[keep - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 1) --keep;
    out += text.substr(0, keep);
    out += "...\"";
    out += tail;
    return true;
}

// Lays out a value's text (DataValue::ToString) within kWidth: a structure, list or optional
// that does not fit is opened, its parts filling the lines after it two columns further in than
// `indent`, and a part that does not fit a line of its own is opened in turn. A group of a
// single part stays on its line. True when a text was cut short to fit.
inline bool LayOut(std::string& out, std::string_view text, std::size_t indent, std::string_view tail) {
    auto const whole = [&] { return WriteWhole(out, text, tail); };
    if (Column(out) + text.size() + tail.size() <= kWidth) return whole();
    // The first bracket must close at the very end: "name{...}", "[...]", "optional(...)".
    Scanner scan;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && scan.depth >= 0; ++i) {
        if (scan.Outside(text[i]) && scan.depth == 1 && open == std::string_view::npos) open = i;
        if (open != std::string_view::npos && scan.depth == 0 && i + 1 != text.size()) return whole();
    }
    if (open == std::string_view::npos || scan.depth != 0) return whole();
    std::string_view const head = text.substr(0, open + 1);
    std::string_view const inside = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string_view> parts;
    Scanner inner;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inner.Outside(inside[i]) && inner.depth == 0 && inside.substr(i, 2) == ", ") {
            parts.push_back(inside.substr(start, i - start));
            start = i + 2;
        }
    }
    parts.push_back(inside.substr(start));
    out += head;
    if (parts.size() == 1) {
        std::string const closing = text.back() + std::string(tail);
        return LayOut(out, inside, indent, closing);
    }
    auto const newLine = [&] {
        out += '\n';
        out.append(indent + 2, ' ');
    };
    newLine();
    bool lineEmpty = true;
    bool cut = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view const comma = i + 1 < parts.size() ? "," : "";
        if (!lineEmpty && Column(out) + 1 + parts[i].size() + comma.size() <= kWidth) {
            out += ' ';
            out += parts[i];
            out += comma;
            continue;
        }
        if (!lineEmpty) newLine();
        bool const opened = indent + 2 + parts[i].size() + comma.size() > kWidth;
        cut = LayOut(out, parts[i], indent + 2, comma) || cut;
        lineEmpty = false;
        // What follows an opened part starts a line of its own.
        if (opened && i + 1 < parts.size()) {
            newLine();
            lineEmpty = true;
        }
    }
    out += '\n';
    out.append(indent, ' ');
    out += text.back();
    out += tail;
    return cut;
}

// `head` and a value's text, laid out to fit; the parts of an opened group go two columns
// further in than the head.
inline void PrintValue(std::string const& head, std::string const& text) {
    std::size_t const indent = std::min(head.find_first_not_of(' '), head.size());
    std::string out = head;
    bool const cut = LayOut(out, text, indent, "");
    std::cout << out << '\n';
    if (cut) std::cout << std::string(indent, ' ') << "(a text too long for its line is cut short, ending in ...)\n";
}

// `head`, then the parts with `separator` between them, going on at `indent` columns wherever
// the next part would pass kWidth; `tail` follows the last part.
inline void PrintPacked(std::string const& head, std::vector<std::string> const& parts, std::string const& separator,
                        std::size_t indent, std::string const& tail = "") {
    std::string line = head;
    // A line that breaks after a separator ends with what shows of it: "," of ", ".
    std::string const lineEnd = separator.substr(0, separator.find_last_not_of(' ') + 1);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string const part = parts[i] + (i + 1 == parts.size() ? tail : std::string());
        if (i > 0 && line.size() + separator.size() + part.size() > kWidth) {
            std::cout << line << lineEnd << '\n';
            line = std::string(indent, ' ') + part;
        } else {
            line += (i > 0 ? separator : std::string()) + part;
        }
    }
    if (parts.empty()) line += tail;
    std::cout << line << '\n';
}

// A text's words, for PrintPacked.
inline std::vector<std::string> Words(std::string const& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = std::min(text.find(' ', start), text.size());
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace Output
