#pragma once
// Dynamic values: the form in which all data travels inside the framework.

#include <bit>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <ruxa/core/blocks.h>
#include <ruxa/core/export.h>
#include <ruxa/core/shared.h>
#include <ruxa/core/types.h>

namespace Ruxa::Data {

// The kind a value reports through DataValue::type().
enum class DataType : int32_t {
    VOID = 0,
    BOOLEAN = 1,
    INTEGER = 2,
    DOUBLE = 3,
    DATE_TIME = 4,
    STRING = 5,
    ERROR = 6,
    OPTIONAL = 7,
    LIST = 8,
    STRUCTURE = 9,
    RESERVED_COMPOUND = 15,
    STRING_LIST = 20,
};

using ValuePtr = std::shared_ptr<DataValue const>;

// Marks a container value made by this library's makers (GetInstance), held through the pointer
// they made it with: what a release may take apart in place. One a program made itself, or lends
// through a pointer of its own, is only let go.
struct ValueMaker;

class RUXA_CORE_API DataValue : public std::enable_shared_from_this<DataValue> {
public:
    virtual DataType type() const = 0;
    virtual ~DataValue();
    // Calls the visit of this value's own kind, once, with this value.
    virtual void accept(ValueVisitor& visitor) const = 0;
    // A readable text form. A string value gives its text; compounds, lists and optionals
    // give a nested form with quoted strings. Never recursive, so any depth is safe.
    virtual std::string ToString() const;

    // Makes the primitive value of a native value.
    template <class T>
    static std::shared_ptr<DataValue> Create(T const& native);
    // Reads a value of T's own kind; on failure appends a message and returns false. A date-time
    // that DateTime::IsValid refuses is refused, with the message its text would get.
    template <class T>
    static bool Value(ValuePtr const& value, T& out, std::list<BaseMessage>& messages);
    // Parses T from a string value's text; on failure appends a message and returns false.
    template <class T>
    static bool ToPrimitive(ValuePtr const& value, T& out, std::list<BaseMessage>& messages);

protected:
    DataValue() = default;
    DataValue(DataValue const&) = delete;
    DataValue& operator=(DataValue const&) = delete;
};

#define RUXA_CORE_PRIMITIVE(T)                                                                      \
    template <>                                                                                     \
    RUXA_CORE_API std::shared_ptr<DataValue> DataValue::Create<T>(T const&);                        \
    template <>                                                                                     \
    RUXA_CORE_API bool DataValue::Value<T>(ValuePtr const&, T&, std::list<BaseMessage>&);           \
    template <>                                                                                     \
    RUXA_CORE_API bool DataValue::ToPrimitive<T>(ValuePtr const&, T&, std::list<BaseMessage>&);
RUXA_CORE_PRIMITIVE(bool)
RUXA_CORE_PRIMITIVE(int64_t)
RUXA_CORE_PRIMITIVE(double)
RUXA_CORE_PRIMITIVE(std::string)
RUXA_CORE_PRIMITIVE(DateTime)
RUXA_CORE_PRIMITIVE(Void)
#undef RUXA_CORE_PRIMITIVE

class RUXA_CORE_API VoidValue final : public DataValue {
public:
    static std::shared_ptr<VoidValue> GetInstance();
    DataType type() const override { return DataType::VOID; }
    void accept(ValueVisitor& visitor) const override;
};

template <class T, DataType Kind>
class ScalarValue : public DataValue {
public:
    explicit ScalarValue(T v) : value_(std::move(v)) {}
    DataType type() const override { return Kind; }
    T const& value() const { return value_; }

private:
    T value_;
};

class RUXA_CORE_API BooleanValue final : public ScalarValue<bool, DataType::BOOLEAN> {
public:
    using ScalarValue::ScalarValue;
    static std::shared_ptr<BooleanValue> GetInstance(bool v);
    void accept(ValueVisitor& visitor) const override;
};

class RUXA_CORE_API IntegerValue final : public ScalarValue<int64_t, DataType::INTEGER> {
public:
    using ScalarValue::ScalarValue;
    static std::shared_ptr<IntegerValue> GetInstance(int64_t v);
    void accept(ValueVisitor& visitor) const override;
};

class RUXA_CORE_API DoubleValue final : public ScalarValue<double, DataType::DOUBLE> {
public:
    using ScalarValue::ScalarValue;
    static std::shared_ptr<DoubleValue> GetInstance(double v);
    void accept(ValueVisitor& visitor) const override;
};

class RUXA_CORE_API DateTimeValue final : public ScalarValue<DateTime, DataType::DATE_TIME> {
public:
    using ScalarValue::ScalarValue;
    static std::shared_ptr<DateTimeValue> GetInstance(DateTime const& v);
    void accept(ValueVisitor& visitor) const override;
};

class RUXA_CORE_API StringValue final : public ScalarValue<std::string, DataType::STRING> {
public:
    using ScalarValue::ScalarValue;
    static std::shared_ptr<StringValue> GetInstance(std::string const& v);
    static std::shared_ptr<StringValue> GetInstance(std::string&& v);
    void accept(ValueVisitor& visitor) const override;
};

template <class T>
class ListValueMixin {
public:
    // Replaces the content with a copy of `values`.
    void Store(std::list<T> const& values) { values_ = values; }
    void Append(T const& value) { values_.push_back(value); }
    std::list<T> const& values() const { return values_; }
    std::list<T>& values() { return values_; }

private:
    std::list<T> values_;
};

// A list held as plain strings.
class RUXA_CORE_API ListValueString final : public DataValue, public ListValueMixin<std::string> {
public:
    static std::shared_ptr<ListValueString> GetInstance();
    DataType type() const override { return DataType::STRING_LIST; }
    void accept(ValueVisitor& visitor) const override;
};

class RUXA_CORE_API OptionalValue final : public DataValue {
public:
    // An unset optional value, fresh and mutable.
    static std::shared_ptr<OptionalValue> GetInstance();
    // A set optional value holding `held`.
    static std::shared_ptr<OptionalValue> GetInstance(ValuePtr held);
    // An unset optional value shared by every caller: conversions put one in each unset field
    // without allocating. It is never changed, so sharing it is safe, and it lives as long as
    // the program; the pointer owns nothing, so copies of it take no reference count (its
    // use_count() is 0).
    static ValuePtr const& GetUnsetInstance();
    ~OptionalValue() override;

    DataType type() const override { return DataType::OPTIONAL; }
    void accept(ValueVisitor& visitor) const override;

    bool isSet() const { return set_; }
    bool madeHere() const noexcept { return madeHere_; }
    ValuePtr const& value() const { return held_; }
    // Marks the value set, holding `held`, and returns the held slot. The slot keeps its
    // address for the value's lifetime.
    ValuePtr& value(ValuePtr held) {
        set_ = true;
        held_ = std::move(held);
        return held_;
    }

private:
    friend struct ValueMaker;
    bool set_ = false;
    bool madeHere_ = false;
    ValuePtr held_;
};

class RUXA_CORE_API ListValue final : public DataValue {
public:
    enum Kind : int32_t { GENERIC = 0, STRUCTURES = 1, PRIMITIVES = 2, MAP_ENTRIES = 3 };
    // Node-based, so an element keeps its address; the nodes come from the value's own arena.
    // A copy of it takes the heap.
    using Elements = std::list<ValuePtr, NodeAllocator<ValuePtr>>;

    // The elements, reached in place to be filled or changed. Their nodes live in the value's
    // arena, part of its own allocation, so they go with the value: the list is never moved,
    // swapped or spliced out (that would not compile), only copied, and a copy takes the heap.
    class InPlaceElements {
    public:
        using value_type = Elements::value_type;
        using size_type = Elements::size_type;
        using difference_type = Elements::difference_type;
        using reference = Elements::reference;
        using const_reference = Elements::const_reference;
        using iterator = Elements::iterator;
        using const_iterator = Elements::const_iterator;
        using reverse_iterator = Elements::reverse_iterator;
        using const_reverse_iterator = Elements::const_reverse_iterator;

        explicit InPlaceElements(NodeArena* arena) noexcept : list_(Elements::allocator_type(arena)) {}
        InPlaceElements(InPlaceElements const&) = delete;
        InPlaceElements(InPlaceElements&&) = delete;
        InPlaceElements& operator=(InPlaceElements const&) = delete;
        InPlaceElements& operator=(InPlaceElements&&) = delete;
        // The elements are copied or moved into the value's own nodes, one by one.
        InPlaceElements& operator=(Elements const& other) {
            list_ = other;
            return *this;
        }
        InPlaceElements& operator=(Elements&& other) {
            list_ = std::move(other);
            return *this;
        }
        // Read as the list itself; what it gives is a copy, never the nodes.
        operator Elements const&() const noexcept { return list_; }

        iterator begin() noexcept { return list_.begin(); }
        iterator end() noexcept { return list_.end(); }
        const_iterator begin() const noexcept { return list_.begin(); }
        const_iterator end() const noexcept { return list_.end(); }
        const_iterator cbegin() const noexcept { return list_.cbegin(); }
        const_iterator cend() const noexcept { return list_.cend(); }
        reverse_iterator rbegin() noexcept { return list_.rbegin(); }
        reverse_iterator rend() noexcept { return list_.rend(); }
        const_reverse_iterator rbegin() const noexcept { return list_.rbegin(); }
        const_reverse_iterator rend() const noexcept { return list_.rend(); }
        bool empty() const noexcept { return list_.empty(); }
        size_type size() const noexcept { return list_.size(); }
        reference front() { return list_.front(); }
        reference back() { return list_.back(); }
        const_reference front() const { return list_.front(); }
        const_reference back() const { return list_.back(); }

        void push_back(value_type const& v) { list_.push_back(v); }
        void push_back(value_type&& v) { list_.push_back(std::move(v)); }
        void push_front(value_type const& v) { list_.push_front(v); }
        void push_front(value_type&& v) { list_.push_front(std::move(v)); }
        template <class... A>
        reference emplace_back(A&&... a) {
            return list_.emplace_back(std::forward<A>(a)...);
        }
        template <class... A>
        reference emplace_front(A&&... a) {
            return list_.emplace_front(std::forward<A>(a)...);
        }
        template <class... A>
        iterator emplace(const_iterator at, A&&... a) {
            return list_.emplace(at, std::forward<A>(a)...);
        }
        iterator insert(const_iterator at, value_type const& v) { return list_.insert(at, v); }
        iterator insert(const_iterator at, value_type&& v) { return list_.insert(at, std::move(v)); }
        template <class It>
        void assign(It first, It last) {
            list_.assign(first, last);
        }
        void pop_back() noexcept { list_.pop_back(); }
        void pop_front() noexcept { list_.pop_front(); }
        iterator erase(const_iterator at) noexcept { return list_.erase(at); }
        iterator erase(const_iterator first, const_iterator last) noexcept { return list_.erase(first, last); }
        void clear() noexcept { list_.clear(); }

    private:
        friend class ListValue;
        Elements list_;
    };

    static std::shared_ptr<ListValue> GetInstance(Kind kind = GENERIC);
    // With room for `elements` elements in the value's own allocation.
    static std::shared_ptr<ListValue> GetInstance(Kind kind, std::size_t elements);
    explicit ListValue(Kind kind) : kind_(kind), elements_(&arena_) {}
    ~ListValue() override;

    DataType type() const override { return DataType::LIST; }
    void accept(ValueVisitor& visitor) const override;

    Kind kind() const { return kind_; }
    bool madeHere() const noexcept { return madeHere_; }
    // Elements keep their address while the list grows. The list's allocator is the value's own
    // storage: a container made with it must not outlive the value (a copy of the list does).
    Elements const& values() const { return elements_.list_; }
    InPlaceElements& values() { return elements_; }
    // Hands the room allocated with the value to its elements; for the value's maker.
    void AdoptRoom(void* room, std::size_t bytes) noexcept { arena_.Adopt(room, bytes); }

private:
    friend struct ValueMaker;
    Kind kind_;
    bool madeHere_ = false;
    NodeArena arena_;  // declared first: the elements go back to it before it goes
    InPlaceElements elements_;
};

// Byte-wise order of names (unsigned bytes, std::string's own order), three-way and inline:
// field names are short, and a library call per comparison was a good part of making a
// structure. Names of eight bytes or more are compared a word at a time, the last word
// overlapping the one before it; the bytes they share are equal by then, so the order holds.
inline int CompareNames(std::string_view a, std::string_view b) noexcept {
    std::size_t const n = a.size() < b.size() ? a.size() : b.size();
    int const bySize = a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    if constexpr (std::endian::native == std::endian::little) {
        auto word = [](std::string_view text, std::size_t at) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + at, sizeof w);
            return __builtin_bswap64(w);
        };
        if (n >= 8) {
            for (std::size_t i = 0;; i += 8) {
                std::size_t const at = i + 8 < n ? i : n - 8;
                std::uint64_t const x = word(a, at);
                std::uint64_t const y = word(b, at);
                if (x != y) return x < y ? -1 : 1;
                if (at == n - 8) return bySize;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
    return bySize;
}

// The same order as a comparator. Transparent, so a field is found by a literal or a string view
// without making a string.
struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return CompareNames(a, b) < 0; }
};

// A value made of named fields, ordered by name byte-wise.
class RUXA_CORE_API CompoundValue : public DataValue {
public:
    // Node-based, so a slot keeps its address; the nodes come from the value's own arena. A copy
    // of it takes the heap.
    using Fields = std::map<std::string, ValuePtr, NameOrder, NodeAllocator<std::pair<std::string const, ValuePtr>>>;

    // The fields, reached in place: adapters insert empty slots and fill them later. As with a
    // list's elements, the nodes go with the value: the map is never moved, swapped, merged or
    // taken apart into node handles out of it (that would not compile), only copied, and a copy
    // takes the heap.
    class InPlaceFields {
    public:
        using key_type = Fields::key_type;
        using mapped_type = Fields::mapped_type;
        using value_type = Fields::value_type;
        using size_type = Fields::size_type;
        using difference_type = Fields::difference_type;
        using key_compare = Fields::key_compare;
        using reference = Fields::reference;
        using const_reference = Fields::const_reference;
        using iterator = Fields::iterator;
        using const_iterator = Fields::const_iterator;
        using reverse_iterator = Fields::reverse_iterator;
        using const_reverse_iterator = Fields::const_reverse_iterator;

        explicit InPlaceFields(NodeArena* arena) noexcept : map_(Fields::allocator_type(arena)) {}
        InPlaceFields(InPlaceFields const&) = delete;
        InPlaceFields(InPlaceFields&&) = delete;
        InPlaceFields& operator=(InPlaceFields const&) = delete;
        InPlaceFields& operator=(InPlaceFields&&) = delete;
        // The fields are copied or moved into the value's own nodes, one by one.
        InPlaceFields& operator=(Fields const& other) {
            map_ = other;
            return *this;
        }
        InPlaceFields& operator=(Fields&& other) {
            map_ = std::move(other);
            return *this;
        }
        // Read as the map itself; what it gives is a copy, never the nodes.
        operator Fields const&() const noexcept { return map_; }

        iterator begin() noexcept { return map_.begin(); }
        iterator end() noexcept { return map_.end(); }
        const_iterator begin() const noexcept { return map_.begin(); }
        const_iterator end() const noexcept { return map_.end(); }
        const_iterator cbegin() const noexcept { return map_.cbegin(); }
        const_iterator cend() const noexcept { return map_.cend(); }
        reverse_iterator rbegin() noexcept { return map_.rbegin(); }
        reverse_iterator rend() noexcept { return map_.rend(); }
        const_reverse_iterator rbegin() const noexcept { return map_.rbegin(); }
        const_reverse_iterator rend() const noexcept { return map_.rend(); }
        bool empty() const noexcept { return map_.empty(); }
        size_type size() const noexcept { return map_.size(); }

        // Lookups take any name the order compares: a literal or a view makes no string.
        template <class K>
        iterator find(K const& name) {
            return map_.find(name);
        }
        template <class K>
        const_iterator find(K const& name) const {
            return map_.find(name);
        }
        template <class K>
        size_type count(K const& name) const {
            return map_.count(name);
        }
        template <class K>
        bool contains(K const& name) const {
            return map_.contains(name);
        }
        template <class K>
        iterator lower_bound(K const& name) {
            return map_.lower_bound(name);
        }
        template <class K>
        const_iterator lower_bound(K const& name) const {
            return map_.lower_bound(name);
        }
        template <class K>
        iterator upper_bound(K const& name) {
            return map_.upper_bound(name);
        }
        template <class K>
        const_iterator upper_bound(K const& name) const {
            return map_.upper_bound(name);
        }
        mapped_type& at(key_type const& name) { return map_.at(name); }
        mapped_type const& at(key_type const& name) const { return map_.at(name); }
        mapped_type& operator[](key_type const& name) { return map_[name]; }
        mapped_type& operator[](key_type&& name) { return map_[std::move(name)]; }

        std::pair<iterator, bool> insert(value_type const& field) { return map_.insert(field); }
        std::pair<iterator, bool> insert(value_type&& field) { return map_.insert(std::move(field)); }
        template <class... A>
        std::pair<iterator, bool> emplace(A&&... a) {
            return map_.emplace(std::forward<A>(a)...);
        }
        template <class... A>
        iterator emplace_hint(const_iterator hint, A&&... a) {
            return map_.emplace_hint(hint, std::forward<A>(a)...);
        }
        template <class... A>
        std::pair<iterator, bool> try_emplace(key_type const& name, A&&... a) {
            return map_.try_emplace(name, std::forward<A>(a)...);
        }
        template <class... A>
        std::pair<iterator, bool> try_emplace(key_type&& name, A&&... a) {
            return map_.try_emplace(std::move(name), std::forward<A>(a)...);
        }
        template <class M>
        std::pair<iterator, bool> insert_or_assign(key_type const& name, M&& value) {
            return map_.insert_or_assign(name, std::forward<M>(value));
        }
        template <class M>
        std::pair<iterator, bool> insert_or_assign(key_type&& name, M&& value) {
            return map_.insert_or_assign(std::move(name), std::forward<M>(value));
        }
        iterator erase(iterator at) { return map_.erase(at); }
        iterator erase(const_iterator at) { return map_.erase(at); }
        iterator erase(const_iterator first, const_iterator last) { return map_.erase(first, last); }
        size_type erase(key_type const& name) { return map_.erase(name); }
        void clear() noexcept { map_.clear(); }

    private:
        friend class CompoundValue;
        Fields map_;
    };
    // A name that values may share instead of each keeping a copy: the wire name of a generated
    // type is the same for all its values.
    using SharedName = std::shared_ptr<std::string const>;

    ~CompoundValue() override;
    void accept(ValueVisitor& visitor) const override;

    std::string const& name() const { return *name_; }
    bool madeHere() const noexcept { return madeHere_; }
    // As a list's elements: the map's allocator is the value's own storage.
    Fields const& fields() const { return fields_.map_; }
    InPlaceFields& fields() { return fields_; }
    // Hands the room allocated with the value to its fields; for the value's maker.
    void AdoptRoom(void* room, std::size_t bytes) noexcept { arena_.Adopt(room, bytes); }

    // True and the field's value when present; false and a message when absent.
    bool GetField(std::string const& name, ValuePtr& out, std::list<BaseMessage>& messages) const;
    bool GetField(std::string_view name, ValuePtr& out, std::list<BaseMessage>& messages) const;
    bool GetField(char const* name, ValuePtr& out, std::list<BaseMessage>& messages) const {
        return GetField(std::string_view(name), out, messages);
    }
    // The field's slot, or null when absent; no message, no reference count taken.
    ValuePtr const* FindField(std::string_view name) const {
        auto it = fields_.map_.find(name);
        return it == fields_.map_.end() ? nullptr : &it->second;
    }
    // Adds the field, or replaces its value in place (the slot keeps its address).
    void SetField(std::string const& name, ValuePtr value);

protected:
    explicit CompoundValue(std::string name)
        : name_(std::make_shared<std::string const>(std::move(name))), fields_(&arena_) {}
    explicit CompoundValue(SharedName name) : name_(name ? std::move(name) : EmptyName()), fields_(&arena_) {}

private:
    friend struct ValueMaker;
    static SharedName EmptyName();

    // Never null. A pointer rather than a string keeps a structure value small enough for the
    // allocator's fast bins, and lets the values of one type share its name.
    SharedName name_;
    bool madeHere_ = false;
    NodeArena arena_;  // declared first: the fields go back to it before it goes
    InPlaceFields fields_;
};

class RUXA_CORE_API StructValue final : public CompoundValue {
public:
    static std::shared_ptr<StructValue> GetInstance(std::string const& name);
    // Shares `name` rather than copying it; a null name stands for the empty one.
    static std::shared_ptr<StructValue> GetInstance(SharedName const& name);
    // The same, with room for `fields` fields in the value's own allocation.
    static std::shared_ptr<StructValue> GetInstance(SharedName const& name, std::size_t fields);
    explicit StructValue(std::string name) : CompoundValue(std::move(name)) {}
    explicit StructValue(SharedName name) : CompoundValue(std::move(name)) {}
    DataType type() const override { return DataType::STRUCTURE; }
};

class RUXA_CORE_API ErrorValue final : public CompoundValue {
public:
    static std::shared_ptr<ErrorValue> GetInstance(std::string const& name);
    // Shares `name` rather than copying it; a null name stands for the empty one.
    static std::shared_ptr<ErrorValue> GetInstance(SharedName const& name);
    // The same, with room for `fields` fields in the value's own allocation.
    static std::shared_ptr<ErrorValue> GetInstance(SharedName const& name, std::size_t fields);
    // An error value whose message field holds `messages` as localizable-message structures.
    static std::shared_ptr<ErrorValue> GetInstance(std::string const& name, std::list<BaseMessage> const& messages);
    // The same, using up `messages`: each message's texts move into its value, and the message is
    // freed once that is made, so the two are never held whole at once. If making a value fails,
    // the list keeps the messages not yet converted, the first of them perhaps emptied.
    static std::shared_ptr<ErrorValue> GetInstance(std::string const& name, std::list<BaseMessage>&& messages);
    explicit ErrorValue(std::string name) : CompoundValue(std::move(name)) {}
    explicit ErrorValue(SharedName name) : CompoundValue(std::move(name)) {}
    DataType type() const override { return DataType::ERROR; }

    // The message field as a list value, or null when absent or of another kind.
    std::shared_ptr<ListValue const> messages() const;
    static std::string const& messageFieldName();
};

// The wire form of one message inside an error value.
RUXA_CORE_API std::shared_ptr<StructValue> MessageToValue(BaseMessage const& message);

// A shared name for a text that lives for the rest of the program (a static that is never
// destroyed). It owns nothing, so copying it touches no reference count.
inline CompoundValue::SharedName PermanentName(std::string const* text) { return {std::shared_ptr<void>(), text}; }

// A text equal to `text` that lives for the rest of the program: made on the first call for it,
// the same one returned after that, so a library that asks for it each time it is loaded (a
// plugin loaded again and again) keeps one, not one per load.
RUXA_CORE_API std::string const* PermanentText(std::string_view text);

// Keeps `value` for the rest of the program and returns a pointer to it that owns nothing, so
// that copying and dropping it touch no reference count (its use_count() is 0). For immutable
// values that many others share, made once.
RUXA_CORE_API ValuePtr PermanentValue(ValuePtr value);

// The permanent string value of `text`, and the permanent set optional holding a permanent value
// (`held`, one that PermanentValue or these two returned): each made on the first call for its
// text or its held value, and the same one returned after that. A library that makes them each
// time it is loaded (a plugin loaded again and again) finds those made before, so the program
// keeps one per text, not one per load.
RUXA_CORE_API ValuePtr PermanentString(std::string_view text);
RUXA_CORE_API ValuePtr PermanentOptional(ValuePtr const& held);

// Kind tests used throughout.
inline bool IsCompoundKind(DataType t) {
    return t == DataType::STRUCTURE || t == DataType::ERROR || t == DataType::RESERVED_COMPOUND;
}

}  // namespace Ruxa::Data
