#pragma once
// Turns arbitrary bytes into a dynamic value of any kind and nesting, and back, so a fuzzer can
// explore values and the tests can seed it with real ones. Strings come partly from a
// dictionary of the names the bindings know, so fields and enumeration values are hit.
//
// A text is a dictionary word (first byte 1xxxxxxx, then a second byte: the word's 15-bit
// index), a long literal (01xxxxxx, a second byte: a 14-bit length, then the bytes) or a short
// one (00xxxxxx: the length, then the bytes). Counts of elements and fields take one byte.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ruxa/core/values.h>

namespace RuxaFuzz {

using Ruxa::Data::ValuePtr;

// The dictionary's words, held as names that structures may share, so that a decoded structure
// named by a word makes no copy of its name.
using SharedNames = std::vector<Ruxa::Data::CompoundValue::SharedName>;
inline SharedNames NamesOf(std::vector<std::string> const& dictionary) {
    SharedNames names;
    for (auto const& word : dictionary) names.push_back(std::make_shared<std::string const>(word));
    return names;
}

class Decoder {
public:
    Decoder(uint8_t const* data, std::size_t size, SharedNames const& dictionary)
        : data_(data), size_(size), dictionary_(dictionary) {}

    // Every node but a null one past the end takes a byte, so the input's length bounds the
    // nodes and their nesting.
    ValuePtr Value() {
        using namespace Ruxa::Data;
        uint8_t const kind = Byte() % 12;
        switch (kind) {
            case 0: return nullptr;
            case 1: return VoidValue::GetInstance();
            case 2: return DataValue::Create<bool>((Byte() & 1) != 0);
            case 3: return DataValue::Create<int64_t>(static_cast<int64_t>(Word()));
            case 4: {
                uint64_t bits = Word();
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return DataValue::Create<double>(d);
            }
            case 5: {
                // Dates from 2000 to 2049, days up to the 28th, in hundredths of a second: every
                // one a real date, and the encoder writes any date as one of these.
                // Read in order: the order a call evaluates its arguments in is the compiler's.
                int parts[7];
                for (int& part : parts) part = Byte();
                Ruxa::DateTime t(2000 + parts[0] % 50, 1 + parts[1] % 12, 1 + parts[2] % 28, parts[3] % 24,
                                 parts[4] % 60, parts[5] % 60, parts[6] % 100 * 10);
                return DataValue::Create<Ruxa::DateTime>(t);
            }
            case 6: return StringValue::GetInstance(Text());
            case 7: {
                if ((Byte() & 1) == 0) return OptionalValue::GetInstance();
                return OptionalValue::GetInstance(Value());
            }
            case 8: {
                auto const listKind = static_cast<ListValue::Kind>(Byte() % 4);
                int const count = Byte();
                // Room for the elements the bytes left can hold: each takes one at least.
                auto list = ListValue::GetInstance(listKind, Room(count));
                for (int n = count; n > 0 && !Done(); --n) list->values().push_back(Value());
                return list;
            }
            case 9:
            case 10: {
                CompoundValue::SharedName name = Name();
                int const count = Byte();
                std::shared_ptr<CompoundValue> compound;
                if (kind == 10)
                    compound = ErrorValue::GetInstance(name, Room(count));
                else
                    compound = StructValue::GetInstance(name, Room(count));
                for (int n = count; n > 0 && !Done(); --n) {
                    // The name is read before the value.
                    auto [slot, added] = compound->fields().try_emplace(Text());
                    ValuePtr value = Value();
                    if (added)
                        slot->second = std::move(value);
                    else
                        compound->SetField(slot->first, std::move(value));  // releases the value it replaces
                }
                return compound;
            }
            default: {
                auto list = ListValueString::GetInstance();
                for (int n = Byte(); n > 0 && !Done(); --n) list->Append(Text());
                return list;
            }
        }
    }

    bool Done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    uint64_t Word() {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = (w << 8) | Byte();
        return w;
    }
    std::size_t Left() const { return size_ - std::min(pos_, size_); }
    std::size_t Room(int count) const { return std::min(static_cast<std::size_t>(count), Left()); }

    // A text: a dictionary word's index, or the bytes of a literal (`word` then npos).
    struct Read {
        std::size_t word;
        std::string_view literal;
    };
    static constexpr std::size_t kLiteral = static_cast<std::size_t>(-1);
    Read ReadText() {
        uint8_t const b = Byte();
        if ((b & 0x80) != 0) {
            std::size_t const index = static_cast<std::size_t>((b & 0x7f) << 8 | Byte());
            if (dictionary_.empty()) return {kLiteral, {}};
            return {index % dictionary_.size(), {}};
        }
        std::size_t n = b & 0x3f;
        if ((b & 0x40) != 0) n = n << 8 | Byte();
        n = std::min(n, Left());
        std::string_view const literal(reinterpret_cast<char const*>(data_) + std::min(pos_, size_), n);
        pos_ += n;
        return {kLiteral, literal};
    }
    std::string Text() {
        Read const r = ReadText();
        return r.word == kLiteral ? std::string(r.literal) : *dictionary_[r.word];
    }
    Ruxa::Data::CompoundValue::SharedName Name() {
        Read const r = ReadText();
        return r.word == kLiteral ? std::make_shared<std::string const>(r.literal) : dictionary_[r.word];
    }

    uint8_t const* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    SharedNames const& dictionary_;
};

// Each word of a dictionary to its first index that a text can name; built once per dictionary,
// as an encoder runs for every mutation.
using WordIndex = std::unordered_map<std::string, std::size_t>;
inline WordIndex IndexOf(std::vector<std::string> const& dictionary) {
    WordIndex index;
    for (std::size_t i = 0; i < dictionary.size() && i < 0x8000; ++i) index.emplace(dictionary[i], i);
    return index;
}

// The bytes that decode to `value` (dictionary words where they fit).
class Encoder {
public:
    explicit Encoder(WordIndex const& index) : index_(index) { bytes_.reserve(512); }

    std::vector<uint8_t> const& bytes() const { return bytes_; }

    void Value(ValuePtr const& value) {
        using namespace Ruxa::Data;
        if (!value) {
            bytes_.push_back(0);
            return;
        }
        switch (value->type()) {
            case DataType::VOID: bytes_.push_back(1); break;
            case DataType::BOOLEAN:
                bytes_.push_back(2);
                bytes_.push_back(static_cast<BooleanValue const&>(*value).value() ? 1 : 0);
                break;
            case DataType::INTEGER:
                bytes_.push_back(3);
                Word(static_cast<uint64_t>(static_cast<IntegerValue const&>(*value).value()));
                break;
            case DataType::DOUBLE: {
                bytes_.push_back(4);
                double const d = static_cast<DoubleValue const&>(*value).value();
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                Word(bits);
                break;
            }
            case DataType::DATE_TIME: {
                auto const& t = static_cast<DateTimeValue const&>(*value).value();
                bytes_.push_back(5);
                for (int v : {t.year - 2000, t.month - 1, t.day - 1, t.hour, t.minute, t.second, t.millisecond / 10})
                    bytes_.push_back(static_cast<uint8_t>(v < 0 ? 0 : v));
                break;
            }
            case DataType::STRING:
                bytes_.push_back(6);
                Text(static_cast<StringValue const&>(*value).value());
                break;
            case DataType::OPTIONAL: {
                auto const& o = static_cast<OptionalValue const&>(*value);
                bytes_.push_back(7);
                bytes_.push_back(o.isSet() ? 1 : 0);
                if (o.isSet()) Value(o.value());
                break;
            }
            case DataType::LIST: {
                auto const& l = static_cast<ListValue const&>(*value);
                bytes_.push_back(8);
                bytes_.push_back(static_cast<uint8_t>(l.kind()));
                std::size_t const n = Count(l.values().size());
                auto it = l.values().begin();
                for (std::size_t i = 0; i < n; ++i) Value(*it++);
                break;
            }
            case DataType::STRING_LIST: {
                auto const& l = static_cast<ListValueString const&>(*value);
                bytes_.push_back(11);
                std::size_t const n = Count(l.values().size());
                auto it = l.values().begin();
                for (std::size_t i = 0; i < n; ++i) Text(*it++);
                break;
            }
            default: {
                auto const& c = static_cast<CompoundValue const&>(*value);
                bytes_.push_back(value->type() == DataType::ERROR ? 10 : 9);
                Text(c.name());
                std::size_t const n = Count(c.fields().size());
                auto it = c.fields().begin();
                for (std::size_t i = 0; i < n; ++i, ++it) {
                    Text(it->first);
                    Value(it->second);
                }
            }
        }
    }

private:
    void Word(uint64_t w) {
        for (int i = 7; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(w >> (i * 8)));
    }
    // What fits in a count byte; the rest of a longer list is left out.
    std::size_t Count(std::size_t n) {
        n = std::min<std::size_t>(n, 255);
        bytes_.push_back(static_cast<uint8_t>(n));
        return n;
    }

public:
    void Text(std::string const& s) {
        if (auto it = index_.find(s); it != index_.end()) {
            bytes_.push_back(static_cast<uint8_t>(0x80 | it->second >> 8));
            bytes_.push_back(static_cast<uint8_t>(it->second));
            return;
        }
        std::size_t const n = std::min<std::size_t>(s.size(), 0x3fff);
        if (n > 0x3f) bytes_.push_back(static_cast<uint8_t>(0x40 | n >> 8));
        bytes_.push_back(static_cast<uint8_t>(n));
        bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    void Byte(uint8_t b) { bytes_.push_back(b); }

private:
    WordIndex const& index_;
    std::vector<uint8_t> bytes_;
};

}  // namespace RuxaFuzz
