#include <atomic>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include <ruxa/core/catalogue.h>
#include <ruxa/core/values.h>

#include "kinds.h"

namespace Ruxa::Data {
namespace {

void AddCoreMessage(std::list<BaseMessage>& messages, char const* id, std::initializer_list<std::string> args) {
    messages.push_back(Catalogue::MakeMessage(id, args));
}

bool NullCheck(ValuePtr const& value, std::list<BaseMessage>& messages) {
    if (value) return true;
    AddCoreMessage(messages, Catalogue::VALUE_NULL, {});
    return false;
}


// What a release may do with a value: only let it go, or take it apart in place as the
// container it is.
enum class Owned { NO, OPTIONAL, LIST, COMPOUND };

// Deep values from a peer must not overflow the stack when released, and a release must not
// need memory: it runs in destructors, where running out would end the process. So a container
// released here is taken apart in place, without a work list: the walk goes down through the
// last child that is itself a container to free, and the slot it came from keeps the way back up
// (the link to the container above). A container is freed once it holds nothing more, so its own
// destructor has nothing to hand on. One kind read, one virtual call, per value.
// Children go from the last to the first, the order a conversion makes them in: the blocks freed
// that way are the ones the next conversion's requests take close together (first to last, a
// conversion after a release ran about a tenth slower).
Owned OwnedContainer(ValuePtr const& value) noexcept {
    // Shared, or owning nothing (a permanent value): there is nothing here to free.
    if (!value || value.use_count() != 1) return Owned::NO;
    DataValue const& v = *value;
    Owned kind;
    bool made;
    switch (v.type()) {
        case DataType::OPTIONAL:
            kind = Owned::OPTIONAL;
            made = static_cast<OptionalValue const&>(v).madeHere();
            break;
        case DataType::LIST:
            kind = Owned::LIST;
            made = static_cast<ListValue const&>(v).madeHere();
            break;
        case DataType::STRUCTURE:
        case DataType::ERROR:
        case DataType::RESERVED_COMPOUND:
            kind = Owned::COMPOUND;
            made = static_cast<CompoundValue const&>(v).madeHere();
            break;
        default: return Owned::NO;
    }
    // Made elsewhere: it may be the program's own, lent through a pointer whose deleter frees
    // nothing, so it is only let go.
    if (!made) return Owned::NO;
    // The count is read without ordering: what the other owners did before they let go must be
    // done before the container is taken apart, as a destructor would see it.
    AfterOtherOwners(value);
    // A pointer that aliases another owner counts that owner, not the value's own: the value may
    // still be held, so it is only let go.
    // Asked of the value as it was made (not const): converting its weak pointer to one of const
    // would lock and release it, two atomic steps a container for nothing.
    auto const own = const_cast<DataValue&>(v).weak_from_this();
    return !own.owner_before(value) && !value.owner_before(own) ? kind : Owned::NO;
}

// The slots of the container being released, reached in place. Only a container that nothing
// else holds is ever changed (and none of those is made constant).
struct ValueRelease {
    static ValuePtr& Held(DataValue const& value) noexcept {
        return const_cast<ValuePtr&>(static_cast<OptionalValue const&>(value).value());
    }
    // Settles `slot`: an optional of ours gives its slot what it holds and goes (emptied, its
    // destructor hands nothing on), so a chain of optionals costs no step down; a value that is
    // not a container to free is let go. What is left is a list or a compound to walk down into,
    // whose kind is returned, or an empty slot.
    static Owned Settle(ValuePtr& slot) noexcept {
        for (;;) {
            Owned const kind = OwnedContainer(slot);
            if (kind == Owned::OPTIONAL) {
                ValuePtr held = std::move(Held(*slot));
                slot = std::move(held);
                continue;
            }
            if (kind == Owned::NO) slot.reset();
            return kind;
        }
    }
    // The last slot that holds a container to walk down into, after letting go of the children
    // after it (and with it, in `kind`, what that is); null when nothing is left to walk. `last`
    // tells that nothing else in `value` is left to walk either: the walk then need not come back,
    // and `value` can go at once. The nodes of a structure's fields are erased only after a slot
    // the way back comes to, which it finds last; the others go with the map, which frees its
    // nodes without rebalancing it.
    static ValuePtr* NextOwned(DataValue& value, Owned self, Owned& kind, bool& last) noexcept {
        if (self == Owned::LIST) {
            auto& elements = static_cast<ListValue&>(value).values();
            while (!elements.empty()) {
                if ((kind = Settle(elements.back())) != Owned::NO) {
                    last = std::next(elements.begin()) == elements.end();
                    return &elements.back();
                }
                elements.pop_back();
            }
            return nullptr;
        }
        auto& fields = static_cast<CompoundValue&>(value).fields();
        for (auto it = fields.end(); it != fields.begin();) {
            if ((kind = Settle((--it)->second)) == Owned::NO) continue;
            // The fields before it are let go down to the previous container; a container met
            // there is kept in its slot, settled again when the walk comes back.
            auto before = it;
            last = true;
            while (last && before != fields.begin()) last = Settle((--before)->second) == Owned::NO;
            if (!last) fields.erase(std::next(it), fields.end());
            return &it->second;
        }
        return nullptr;
    }
    // Takes the link left in the last slot, and drops that slot.
    static ValuePtr TakeLink(DataValue& value, Owned self) noexcept {
        ValuePtr link;
        if (self == Owned::LIST) {
            auto& elements = static_cast<ListValue&>(value).values();
            link = std::move(elements.back());
            elements.pop_back();
        } else {
            auto& fields = static_cast<CompoundValue&>(value).fields();
            auto const at = std::prev(fields.end());
            link = std::move(at->second);
            fields.erase(at);
        }
        return link;
    }
    static Owned KindOf(DataValue const& value) noexcept {
        return value.type() == DataType::LIST ? Owned::LIST : Owned::COMPOUND;
    }
    static void Release(ValuePtr& child) noexcept {
        Owned kind = Settle(child);
        if (kind == Owned::NO) return;
        ValuePtr current = std::move(child);
        ValuePtr above;  // the container current came from; its last slot links to the one above it
        for (;;) {
            Owned next = Owned::NO;
            bool last = false;
            if (ValuePtr* slot = NextOwned(const_cast<DataValue&>(*current), kind, next, last)) {
                ValuePtr below = std::move(*slot);
                kind = next;
                if (last) {
                    current = std::move(below);  // what it held is let go: its destructor walks no deeper
                    continue;
                }
                *slot = std::move(above);
                above = std::move(current);
                current = std::move(below);
                continue;
            }
            current.reset();  // its children are let go, or leaves: its destructor walks no deeper
            if (!above) return;
            current = std::move(above);
            kind = KindOf(*current);
            above = TakeLink(const_cast<DataValue&>(*current), kind);
        }
    }
};

// The walk leaves emptied slots behind, which the destructors then pass over: no call for them.
inline void ReleaseChild(ValuePtr& child) noexcept {
    if (child) ValueRelease::Release(child);
}

}  // namespace

struct ValueMaker {
    static std::shared_ptr<OptionalValue> Mark(std::shared_ptr<OptionalValue> value) noexcept {
        value->madeHere_ = true;
        return value;
    }
    static std::shared_ptr<ListValue> Mark(std::shared_ptr<ListValue> value) noexcept {
        value->madeHere_ = true;
        return value;
    }
    template <class V>
    static std::shared_ptr<V> Mark(std::shared_ptr<V> value) noexcept {
        static_cast<CompoundValue&>(*value).madeHere_ = true;
        return value;
    }
};

namespace {

std::string FormatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

void Quote(std::string& out, std::string const& s) {
    out += '"';
    for (char const ch : s) {
        auto const c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Writes the text form without recursion: the stack holds values still to write and the
// literal texts between them.
std::string WriteText(DataValue const& root) {
    struct Item {
        DataValue const* value;
        char const* literal;
        std::string const* name;
    };
    std::string out;
    std::vector<Item> stack;
    stack.push_back({&root, nullptr, nullptr});
    bool top = true;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (item.literal) {
            out += item.literal;
            continue;
        }
        if (item.name) {
            out += *item.name;
            out += ": ";
            continue;
        }
        DataValue const* v = item.value;
        bool nested = !top;
        top = false;
        if (!v) {
            out += "null";
            continue;
        }
        switch (v->type()) {
            case DataType::VOID: out += "void"; break;
            case DataType::BOOLEAN: out += static_cast<BooleanValue const*>(v)->value() ? "true" : "false"; break;
            case DataType::INTEGER: out += std::to_string(static_cast<IntegerValue const*>(v)->value()); break;
            case DataType::DOUBLE: out += FormatDouble(static_cast<DoubleValue const*>(v)->value()); break;
            case DataType::DATE_TIME: out += static_cast<DateTimeValue const*>(v)->value().ToString(); break;
            case DataType::STRING: {
                auto const& s = static_cast<StringValue const*>(v)->value();
                if (nested) {
                    Quote(out, s);
                } else {
                    out += s;
                }
                break;
            }
            case DataType::STRING_LIST: {
                out += '[';
                bool first = true;
                for (auto const& s : static_cast<ListValueString const*>(v)->values()) {
                    if (!first) out += ", ";
                    first = false;
                    Quote(out, s);
                }
                out += ']';
                break;
            }
            case DataType::OPTIONAL: {
                auto const* o = static_cast<OptionalValue const*>(v);
                if (!o->isSet()) {
                    out += "unset";
                } else {
                    out += "optional(";
                    stack.push_back({nullptr, ")", nullptr});
                    stack.push_back({o->value().get(), nullptr, nullptr});
                }
                break;
            }
            case DataType::LIST: {
                auto const& elements = static_cast<ListValue const*>(v)->values();
                out += '[';
                stack.push_back({nullptr, "]", nullptr});
                bool last = true;
                for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
                    if (!last) stack.push_back({nullptr, ", ", nullptr});
                    last = false;
                    stack.push_back({it->get(), nullptr, nullptr});
                }
                break;
            }
            case DataType::STRUCTURE:
            case DataType::ERROR:
            case DataType::RESERVED_COMPOUND: {
                auto const* c = static_cast<CompoundValue const*>(v);
                if (v->type() == DataType::ERROR) out += "error ";
                out += c->name();
                out += '{';
                stack.push_back({nullptr, "}", nullptr});
                bool last = true;
                for (auto it = c->fields().rbegin(); it != c->fields().rend(); ++it) {
                    if (!last) stack.push_back({nullptr, ", ", nullptr});
                    last = false;
                    stack.push_back({it->second.get(), nullptr, nullptr});
                    stack.push_back({nullptr, nullptr, &it->first});
                }
                break;
            }
        }
    }
    return out;
}

template <class V, class T>
bool ReadOwnKind(ValuePtr const& value, DataType want, T& out, std::list<BaseMessage>& messages) {
    if (!NullCheck(value, messages)) return false;
    if (value->type() != want) {
        AddCoreMessage(messages, Catalogue::VALUE_KIND_MISMATCH, {KindName(want), KindName(value->type())});
        return false;
    }
    out = static_cast<V const&>(*value).value();
    return true;
}

// Reads the text of a string value, for parsing; false with a message for anything else.
bool StringText(ValuePtr const& value, std::string const*& text, std::list<BaseMessage>& messages) {
    if (!NullCheck(value, messages)) return false;
    if (value->type() != DataType::STRING) {
        AddCoreMessage(messages, Catalogue::VALUE_KIND_MISMATCH, {KindName(DataType::STRING), KindName(value->type())});
        return false;
    }
    text = &static_cast<StringValue const&>(*value).value();
    return true;
}

void ParseFailed(std::list<BaseMessage>& messages, std::string const& text, char const* what) {
    AddCoreMessage(messages, Catalogue::VALUE_PARSE_FAILED, {text, what});
}

}  // namespace

DataValue::~DataValue() = default;

std::string DataValue::ToString() const { return WriteText(*this); }

// Primitives -------------------------------------------------------------------------------

template <>
std::shared_ptr<DataValue> DataValue::Create<bool>(bool const& v) { return BooleanValue::GetInstance(v); }
template <>
std::shared_ptr<DataValue> DataValue::Create<int64_t>(int64_t const& v) { return IntegerValue::GetInstance(v); }
template <>
std::shared_ptr<DataValue> DataValue::Create<double>(double const& v) { return DoubleValue::GetInstance(v); }
template <>
std::shared_ptr<DataValue> DataValue::Create<std::string>(std::string const& v) { return StringValue::GetInstance(v); }
template <>
std::shared_ptr<DataValue> DataValue::Create<DateTime>(DateTime const& v) { return DateTimeValue::GetInstance(v); }
template <>
std::shared_ptr<DataValue> DataValue::Create<Void>(Void const&) { return VoidValue::GetInstance(); }

template <>
bool DataValue::Value<bool>(ValuePtr const& v, bool& out, std::list<BaseMessage>& m) {
    return ReadOwnKind<BooleanValue>(v, DataType::BOOLEAN, out, m);
}
template <>
bool DataValue::Value<int64_t>(ValuePtr const& v, int64_t& out, std::list<BaseMessage>& m) {
    return ReadOwnKind<IntegerValue>(v, DataType::INTEGER, out, m);
}
template <>
bool DataValue::Value<double>(ValuePtr const& v, double& out, std::list<BaseMessage>& m) {
    return ReadOwnKind<DoubleValue>(v, DataType::DOUBLE, out, m);
}
template <>
bool DataValue::Value<std::string>(ValuePtr const& v, std::string& out, std::list<BaseMessage>& m) {
    return ReadOwnKind<StringValue>(v, DataType::STRING, out, m);
}
template <>
bool DataValue::Value<DateTime>(ValuePtr const& v, DateTime& out, std::list<BaseMessage>& m) {
    DateTime read;
    if (!ReadOwnKind<DateTimeValue>(v, DataType::DATE_TIME, read, m)) return false;
    // A date no text stands for is refused as its text would be: one date, one verdict.
    if (!read.IsValid()) {
        ParseFailed(m, read.ToString(), "date-time");
        return false;
    }
    out = read;
    return true;
}
template <>
bool DataValue::Value<Void>(ValuePtr const& v, Void&, std::list<BaseMessage>& m) {
    if (!NullCheck(v, m)) return false;
    if (v->type() != DataType::VOID) {
        AddCoreMessage(m, Catalogue::VALUE_KIND_MISMATCH, {KindName(DataType::VOID), KindName(v->type())});
        return false;
    }
    return true;
}

template <>
bool DataValue::ToPrimitive<bool>(ValuePtr const& v, bool& out, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    if (*text == "true") {
        out = true;
    } else if (*text == "false") {
        out = false;
    } else {
        ParseFailed(m, *text, "boolean");
        return false;
    }
    return true;
}
template <>
bool DataValue::ToPrimitive<int64_t>(ValuePtr const& v, int64_t& out, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    char const* b = text->data();
    char const* e = b + text->size();
    // from_chars takes a '-' but no '+'; a '+' is skipped only before a digit, so "+-5" stays
    // refused.
    if (e - b > 1 && *b == '+' && b[1] >= '0' && b[1] <= '9') ++b;
    int64_t r = 0;
    auto res = std::from_chars(b, e, r);
    if (b == e || res.ec != std::errc() || res.ptr != e) {
        ParseFailed(m, *text, "64-bit integer");
        return false;
    }
    out = r;
    return true;
}
template <>
bool DataValue::ToPrimitive<double>(ValuePtr const& v, double& out, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    if (*text == "NaN") {
        out = std::nan("");
        return true;
    }
    if (*text == "Infinity" || *text == "-Infinity") {
        out = (*text)[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    char const* b = text->data();
    char const* e = b + text->size();
    double r = 0;
    auto res = std::from_chars(b, e, r);
    if (b == e || res.ec != std::errc() || res.ptr != e) {
        ParseFailed(m, *text, "double");
        return false;
    }
    out = r;
    return true;
}
template <>
bool DataValue::ToPrimitive<std::string>(ValuePtr const& v, std::string& out, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    out = *text;
    return true;
}
template <>
bool DataValue::ToPrimitive<DateTime>(ValuePtr const& v, DateTime& out, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    if (!DateTime::Parse(*text, out)) {
        ParseFailed(m, *text, "date-time");
        return false;
    }
    return true;
}
template <>
bool DataValue::ToPrimitive<Void>(ValuePtr const& v, Void&, std::list<BaseMessage>& m) {
    std::string const* text = nullptr;
    if (!StringText(v, text, m)) return false;
    if (!text->empty()) {
        ParseFailed(m, *text, "void");
        return false;
    }
    return true;
}

// Value classes ------------------------------------------------------------------------------

std::shared_ptr<VoidValue> VoidValue::GetInstance() { return std::make_shared<VoidValue>(); }
void VoidValue::accept(ValueVisitor& v) const { v.VisitVoid(std::static_pointer_cast<VoidValue const>(shared_from_this())); }

std::shared_ptr<BooleanValue> BooleanValue::GetInstance(bool b) { return std::make_shared<BooleanValue>(b); }
void BooleanValue::accept(ValueVisitor& v) const {
    v.VisitBoolean(std::static_pointer_cast<BooleanValue const>(shared_from_this()));
}

std::shared_ptr<IntegerValue> IntegerValue::GetInstance(int64_t i) { return std::make_shared<IntegerValue>(i); }
void IntegerValue::accept(ValueVisitor& v) const {
    v.VisitInteger(std::static_pointer_cast<IntegerValue const>(shared_from_this()));
}

std::shared_ptr<DoubleValue> DoubleValue::GetInstance(double d) { return std::make_shared<DoubleValue>(d); }
void DoubleValue::accept(ValueVisitor& v) const {
    v.VisitDouble(std::static_pointer_cast<DoubleValue const>(shared_from_this()));
}

std::shared_ptr<DateTimeValue> DateTimeValue::GetInstance(DateTime const& d) { return std::make_shared<DateTimeValue>(d); }
void DateTimeValue::accept(ValueVisitor& v) const {
    v.VisitDateTime(std::static_pointer_cast<DateTimeValue const>(shared_from_this()));
}

std::shared_ptr<StringValue> StringValue::GetInstance(std::string const& s) { return std::make_shared<StringValue>(s); }
std::shared_ptr<StringValue> StringValue::GetInstance(std::string&& s) {
    return std::make_shared<StringValue>(std::move(s));
}
void StringValue::accept(ValueVisitor& v) const {
    v.VisitString(std::static_pointer_cast<StringValue const>(shared_from_this()));
}

std::shared_ptr<ListValueString> ListValueString::GetInstance() { return std::make_shared<ListValueString>(); }
void ListValueString::accept(ValueVisitor& v) const {
    v.VisitStringList(std::static_pointer_cast<ListValueString const>(shared_from_this()));
}

std::shared_ptr<OptionalValue> OptionalValue::GetInstance() { return ValueMaker::Mark(std::make_shared<OptionalValue>()); }
ValuePtr const& OptionalValue::GetUnsetInstance() {
    static ValuePtr const unset = PermanentValue(std::make_shared<OptionalValue const>());
    return unset;
}

namespace {

// The owning pointers of the permanent values, the made-once ones by what they hold, and the
// permanent texts. Never destroyed: a value handed out may be used during static destruction.
struct Permanents {
    std::mutex lock;
    std::vector<ValuePtr> kept;
    std::map<std::string, DataValue const*, std::less<>> strings;
    std::map<DataValue const*, DataValue const*> optionals;
    std::set<std::string, std::less<>> texts;

    static Permanents& Get() {
        static auto* const permanents = new Permanents;
        return *permanents;
    }
    // With the lock held.
    ValuePtr Keep(ValuePtr value) {
        DataValue const* const target = value.get();
        kept.push_back(std::move(value));
        return ValuePtr(std::shared_ptr<void>(), target);
    }
};

}  // namespace

ValuePtr PermanentValue(ValuePtr value) {
    Permanents& p = Permanents::Get();
    std::lock_guard<std::mutex> const guard(p.lock);
    return p.Keep(std::move(value));
}
std::string const* PermanentText(std::string_view text) {
    Permanents& p = Permanents::Get();
    std::lock_guard<std::mutex> const guard(p.lock);
    auto found = p.texts.find(text);
    if (found == p.texts.end()) found = p.texts.emplace(text).first;
    return &*found;
}
ValuePtr PermanentString(std::string_view text) {
    Permanents& p = Permanents::Get();
    std::lock_guard<std::mutex> const guard(p.lock);
    auto const found = p.strings.find(text);
    if (found != p.strings.end()) return ValuePtr(std::shared_ptr<void>(), found->second);
    ValuePtr made = p.Keep(StringValue::GetInstance(std::string(text)));
    p.strings.emplace(std::string(text), made.get());
    return made;
}
ValuePtr PermanentOptional(ValuePtr const& held) {
    Permanents& p = Permanents::Get();
    std::lock_guard<std::mutex> const guard(p.lock);
    auto const found = p.optionals.find(held.get());
    if (found != p.optionals.end()) return ValuePtr(std::shared_ptr<void>(), found->second);
    ValuePtr made = p.Keep(OptionalValue::GetInstance(held));
    p.optionals.emplace(held.get(), made.get());
    return made;
}
std::shared_ptr<OptionalValue> OptionalValue::GetInstance(ValuePtr held) {
    auto o = ValueMaker::Mark(std::make_shared<OptionalValue>());
    o->value(std::move(held));
    return o;
}
OptionalValue::~OptionalValue() { ReleaseChild(held_); }
void OptionalValue::accept(ValueVisitor& v) const {
    v.VisitOptional(std::static_pointer_cast<OptionalValue const>(shared_from_this()));
}

namespace {

// An allocator for allocate_shared that asks for `room` bytes beyond the control block and the
// value, and says where they start: a container's first block of nodes then comes with its
// value, in one allocation.
template <class T>
struct WithRoom {
    using value_type = T;
    WithRoom(std::size_t r, void** w) noexcept : room(r), where(w) {}
    template <class U>
    WithRoom(WithRoom<U> const& other) noexcept : room(other.room), where(other.where) {}

    T* allocate(std::size_t n) {
        constexpr std::size_t align = alignof(std::max_align_t);
        std::size_t const bytes = (n * sizeof(T) + align - 1) & ~(align - 1);
        auto* p = static_cast<char*>(::operator new(bytes + room));
        *where = p + bytes;
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(static_cast<void*>(p)); }
    template <class U>
    bool operator==(WithRoom<U> const&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(WithRoom<U> const&) const noexcept {
        return false;
    }

    std::size_t room;
    void** where;
};

// About the size of a node of a field map and of an element list; the arena measures the real
// one, so a wrong guess costs room, never correctness.
constexpr std::size_t kFieldNodeBytes = sizeof(CompoundValue::Fields::value_type) + 4 * sizeof(void*);
constexpr std::size_t kElementNodeBytes = sizeof(ValuePtr) + 2 * sizeof(void*);
// What a value made by allocate_shared takes besides its room: the value and the control block.
template <class V>
constexpr std::size_t kValueBytes = sizeof(V) + 4 * sizeof(void*);

// A value whose container has room for `nodes` nodes in the same allocation.
template <class V, class... A>
std::shared_ptr<V> MakeWithRoom(std::size_t nodes, std::size_t nodeBytes, A&&... args) {
    std::size_t const room = NodeArena::RoomFor(nodes, nodeBytes, kValueBytes<V>);
    if (room == 0) return ValueMaker::Mark(std::make_shared<V>(std::forward<A>(args)...));
    void* where = nullptr;
    auto value = std::allocate_shared<V>(WithRoom<V>(room, &where), std::forward<A>(args)...);
    value->AdoptRoom(where, room);
    return ValueMaker::Mark(std::move(value));
}

}  // namespace

NodeArena::~NodeArena() {
    for (Block* b = head_; b;) {
        Block* next = b->next;
        if (b->owned) ::operator delete(static_cast<void*>(b));
        b = next;
    }
}

void* NodeArena::AllocateSlow(std::size_t bytes) {
    Block* head = head_;
    if (head && head->size == 0) {
        // An adopted block meets its first node.
        std::size_t const fits = head->left / bytes;
        head->size = static_cast<std::uint32_t>(bytes);
        head->left = static_cast<std::uint16_t>(fits);
        if (fits > 0) return Nodes(head) + --head->left * bytes;
    }
    if (head && head->size != bytes) return ::operator new(bytes);  // not this container's node
    // A first block of its own holds a few nodes; later ones as many as fit.
    constexpr std::size_t kFirstNodes = 4;
    std::size_t const fit = std::max<std::size_t>(1, (kSmallBlockBytes - sizeof(Block)) / bytes);
    std::size_t const nodes = head ? fit : std::min(kFirstNodes, fit);
    auto* block = static_cast<Block*>(::operator new(sizeof(Block) + nodes * bytes));
    block->next = head;
    block->free = nullptr;
    block->size = static_cast<std::uint32_t>(bytes);
    block->left = static_cast<std::uint16_t>(nodes - 1);
    block->owned = 1;
    head_ = block;
    return Nodes(block) + block->left * bytes;
}

std::shared_ptr<ListValue> ListValue::GetInstance(Kind kind) { return ValueMaker::Mark(std::make_shared<ListValue>(kind)); }
std::shared_ptr<ListValue> ListValue::GetInstance(Kind kind, std::size_t elements) {
    return MakeWithRoom<ListValue>(elements, kElementNodeBytes, kind);
}
ListValue::~ListValue() {
    for (auto& e : elements_) ReleaseChild(e);
}
void ListValue::accept(ValueVisitor& v) const { v.VisitList(std::static_pointer_cast<ListValue const>(shared_from_this())); }

CompoundValue::~CompoundValue() {
    for (auto& f : fields_) ReleaseChild(f.second);
}
void CompoundValue::accept(ValueVisitor& v) const {
    v.VisitCompound(std::static_pointer_cast<CompoundValue const>(shared_from_this()));
}

bool CompoundValue::GetField(std::string const& name, ValuePtr& out, std::list<BaseMessage>& messages) const {
    return GetField(std::string_view(name), out, messages);
}

bool CompoundValue::GetField(std::string_view name, ValuePtr& out, std::list<BaseMessage>& messages) const {
    auto it = fields_.find(name);
    if (it == fields_.end()) {
        AddCoreMessage(messages, Catalogue::FIELD_MISSING, {std::string(name)});
        return false;
    }
    out = it->second;
    return true;
}

void CompoundValue::SetField(std::string const& name, ValuePtr value) {
    auto [it, inserted] = fields_.try_emplace(name);
    ValuePtr old = std::move(it->second);
    it->second = std::move(value);
    ReleaseChild(old);
}

CompoundValue::SharedName CompoundValue::EmptyName() {
    static auto const* const empty = new std::string();
    return PermanentName(empty);
}

std::shared_ptr<StructValue> StructValue::GetInstance(std::string const& name) {
    return ValueMaker::Mark(std::make_shared<StructValue>(name));
}
std::shared_ptr<StructValue> StructValue::GetInstance(SharedName const& name) {
    return ValueMaker::Mark(std::make_shared<StructValue>(name));
}
std::shared_ptr<StructValue> StructValue::GetInstance(SharedName const& name, std::size_t fields) {
    return MakeWithRoom<StructValue>(fields, kFieldNodeBytes, name);
}

std::shared_ptr<ErrorValue> ErrorValue::GetInstance(std::string const& name) {
    return ValueMaker::Mark(std::make_shared<ErrorValue>(name));
}
std::shared_ptr<ErrorValue> ErrorValue::GetInstance(SharedName const& name) {
    return ValueMaker::Mark(std::make_shared<ErrorValue>(name));
}
std::shared_ptr<ErrorValue> ErrorValue::GetInstance(SharedName const& name, std::size_t fields) {
    return MakeWithRoom<ErrorValue>(fields, kFieldNodeBytes, name);
}

namespace {

// The wire form of a message whose id value is `id`. Its five fields come in its own allocation,
// and the two unset ones are the shared unset value: a refusal may carry a message for each of
// a peer's hundreds of thousands of fields. A message passed as an rvalue gives up its text and
// arguments rather than having them copied.
template <class Message>
std::shared_ptr<StructValue> MessageValue(Message&& message, ValuePtr id) {
    static auto const* const name = new std::string("com.zelkor.ruxa.std.localizable_message");
    auto m = StructValue::GetInstance(PermanentName(name), 5);
    auto args = ListValueString::GetInstance();
    auto text = StringValue::GetInstance(std::forward<Message>(message).text);
    if constexpr (std::is_const_v<std::remove_reference_t<Message>>) {
        args->Store(message.args);
    } else {
        args->values().swap(message.args);
    }
    // In name order: each goes in at the end of the map.
    m->SetField("args", std::move(args));
    m->SetField("default_message", std::move(text));
    m->SetField("id", std::move(id));
    m->SetField("localized", OptionalValue::GetUnsetInstance());
    m->SetField("params", OptionalValue::GetUnsetInstance());
    return m;
}

// An error value of `messages`; a list passed as an rvalue is emptied as it is converted, each
// message freed once its value is made, so the two are never held whole at once.
template <class Messages>
std::shared_ptr<ErrorValue> ErrorOfMessages(std::string const& name, Messages&& messages) {
    constexpr bool consume = !std::is_const_v<std::remove_reference_t<Messages>>;
    auto e = ErrorValue::GetInstance(name);
    auto list = ListValue::GetInstance(ListValue::STRUCTURES, messages.size());
    // Messages with one id in a row (one per offending field, say) share one value of it.
    std::shared_ptr<StringValue const> id;
    for (auto it = messages.begin(); it != messages.end();) {
        auto&& m = *it;
        if (!id || id->value() != m.id) id = StringValue::GetInstance(m.id);
        if constexpr (consume) {
            list->values().push_back(MessageValue(std::move(m), id));
            it = messages.erase(it);
        } else {
            list->values().push_back(MessageValue(m, id));
            ++it;
        }
    }
    e->SetField(ErrorValue::messageFieldName(), std::move(list));
    return e;
}

}  // namespace

std::shared_ptr<StructValue> MessageToValue(BaseMessage const& message) {
    return MessageValue(message, StringValue::GetInstance(message.id));
}

std::shared_ptr<ErrorValue> ErrorValue::GetInstance(std::string const& name, std::list<BaseMessage> const& messages) {
    return ErrorOfMessages(name, messages);
}

std::shared_ptr<ErrorValue> ErrorValue::GetInstance(std::string const& name, std::list<BaseMessage>&& messages) {
    return ErrorOfMessages(name, std::move(messages));
}

std::shared_ptr<ListValue const> ErrorValue::messages() const {
    auto it = fields().find(messageFieldName());
    if (it == fields().end() || !it->second || it->second->type() != DataType::LIST) return nullptr;
    return std::static_pointer_cast<ListValue const>(it->second);
}

std::string const& ErrorValue::messageFieldName() {
    static std::string const name = "messages";
    return name;
}

}  // namespace Ruxa::Data
