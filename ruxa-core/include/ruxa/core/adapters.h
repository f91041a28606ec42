#pragma once
// The work loops of the three adapters and the per-type hooks the bindings fill in.
//
// A conversion is a work list, not a recursion: an adapt function fills one destination from
// one source and queues an entry for every part still to convert. The loops here drain those
// entries; the bindings library supplies the adapt functions (and the whole of the definition
// adapter's driver), declared here because the adapters' classes are shared.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <ruxa/core/blocks.h>
#include <ruxa/core/definitions.h>
#include <ruxa/core/export.h>
#include <ruxa/core/l10n.h>
#include <ruxa/core/shared.h>
#include <ruxa/core/types.h>
#include <ruxa/core/values.h>

namespace Ruxa::Data {

// One unit of pending work: convert `source` into `destination` with `adapt`.
template <class Src, class Dst, class Msgs, class Container>
struct BasicAdaptEntry {
    using AdaptFn = void (*)(Src const&, Dst const&, Container&, Msgs&);
    Src source;
    AdaptFn adapt;
    Dst destination;
};

class Deque;
using N2VEntry = BasicAdaptEntry<NativeConstPtr, ValuePtr*, std::list<BaseMessage>, Deque>;

// The native-to-value work queue, drained last in, first out. It carries the request
// localizer of the run.
class Deque {
public:
    explicit Deque(L10n::RequestLocalizer const& localizer) : localizer_(localizer) {}
    Deque(Deque const&) = delete;
    Deque& operator=(Deque const&) = delete;

    void push_back(N2VEntry const& entry) { entries_.push_back(entry); }
    // Drops every pending entry; the run then ends and reports failure.
    void clear() {
        entries_.clear();
        cleared_ = true;
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    N2VEntry& back() { return entries_.back(); }
    void pop_back() { entries_.pop_back(); }
    bool cleared() const { return cleared_; }
    L10n::RequestLocalizer const& localizer() const { return localizer_; }

private:
    BlockStack<N2VEntry> entries_;
    L10n::RequestLocalizer const& localizer_;
    bool cleared_ = false;
};

namespace V2N_internal {
class StackMapCnt;
using Entry = BasicAdaptEntry<ValuePtr, NativePtr, std::list<BaseMessage>, StackMapCnt>;

// The value-to-native work stack.
class StackMapCnt {
public:
    StackMapCnt() = default;
    StackMapCnt(StackMapCnt const&) = delete;
    StackMapCnt& operator=(StackMapCnt const&) = delete;

    void push_back(Entry entry) { entries_.push_back(std::move(entry)); }
    void clear() {
        entries_.clear();
        cleared_ = true;
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    Entry& back() { return entries_.back(); }
    void pop_back() { entries_.pop_back(); }
    bool cleared() const { return cleared_; }

private:
    BlockStack<Entry> entries_;
    bool cleared_ = false;
};
}  // namespace V2N_internal

namespace N2D_internal {
class StackMapCnt;
}

// Wire name and default instance of a native type.
template <class T>
struct TypeInfo {
    static std::string name();
    static std::shared_ptr<T> defaultInstance(ValuePtr const& value);
};
template <>
RUXA_CORE_API std::string TypeInfo<OperationInput>::name();

struct RUXA_CORE_API NativeToValueAdapter {
    using Entry = N2VEntry;
    using AdaptFn = Entry::AdaptFn;

    // Runs `fn` on the native object into `*out`, then drains the queue last in, first out.
    // True when the conversion completed without a message.
    static bool Adapt(NativeConstPtr const& native, AdaptFn const& fn, ValuePtr* const& out,
                      std::list<BaseMessage>& messages, L10n::RequestLocalizer const& localizer);

    // Typed entries (defined by the bindings).
    template <class T>
    static bool Adapt(T const& native, ValuePtr* const& out, std::list<BaseMessage>& messages,
                      L10n::RequestLocalizer const& localizer);
    // With a fresh localizer and fresh default locale settings.
    template <class T>
    static bool Adapt(T const& native, ValuePtr* const& out, std::list<BaseMessage>& messages);

    template <class T, class Enable = void>
    struct AdaptMethod {
        static AdaptFn Get(T const* selector = nullptr);
        static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work,
                          std::list<BaseMessage>& messages);
    };

    template <class S>
    class CompoundHelper;

    template <class T>
    static void PushEntry(T const* native, ValuePtr* slot, Deque& work) {
        work.push_back({native, AdaptMethod<T>::Get(native), slot});
    }
};

template <>
RUXA_CORE_API NativeToValueAdapter::AdaptFn NativeToValueAdapter::AdaptMethod<OperationInput>::Get(OperationInput const*);

struct RUXA_CORE_API ValueToNativeAdapter {
    using Entry = V2N_internal::Entry;
    using AdaptFn = Entry::AdaptFn;

    // Runs `fn` on the value into the native object, then every queued entry.
    // True when the conversion completed without a message.
    static bool Adapt(ValuePtr const& value, AdaptFn const& fn, NativePtr const& native,
                      std::list<BaseMessage>& messages);

    // Typed entry (defined by the bindings).
    template <class T>
    static bool Adapt(ValuePtr const& value, T* native, std::list<BaseMessage>& messages);

    template <class T, class Enable = void>
    struct AdaptMethod {
        static AdaptFn Get(T const* selector = nullptr);
        static void Adapt(ValuePtr const& value, NativePtr const& native, V2N_internal::StackMapCnt& work,
                          std::list<BaseMessage>& messages);
    };

    template <class S>
    class CompoundHelper;
    template <class T, class Opt>
    class OptionalVisitor;
    template <class M>
    class MapVisitor;

    // Queues the conversion of `value` into `native`; a null value fails the run instead, and
    // then false: a caller that goes on to queue more must stop.
    template <class T>
    static bool PushEntry(ValuePtr const& value, NativePtr native, V2N_internal::StackMapCnt& work,
                          std::list<BaseMessage>& messages);
};

template <>
RUXA_CORE_API ValueToNativeAdapter::AdaptFn ValueToNativeAdapter::AdaptMethod<OperationInput>::Get(OperationInput const*);

// The definition adapter: its driver, work stack and cache are the bindings'.
struct RUXA_CORE_API NativeToDefinitionAdapter {
    struct SrcType;
    // The entry type is BasicAdaptEntry<SrcType, DefinitionPtr*, std::list<BaseMessage> const,
    // N2D_internal::StackMapCnt>; SrcType is complete only in the bindings.
    using AdaptFn = void (*)(SrcType const&, DefinitionPtr* const&, N2D_internal::StackMapCnt&,
                             std::list<BaseMessage> const&);

    static void Adapt(AdaptFn const& fn, DefinitionPtr* const& out, std::list<BaseMessage> const& messages);
    template <class T>
    static void Adapt(DefinitionPtr* const& out);

    template <class T, class Enable = void>
    struct AdaptMethod {
        static AdaptFn Get();
    };

    template <class S>
    class CompoundHelper;
    template <class T>
    static void PushEntry(SrcType const& source, DefinitionPtr* out, N2D_internal::StackMapCnt& work);
    // Builds a named type once per run; a type met again while it is being built becomes a
    // reference, resolved when all other work is done.
    template <class T>
    static void AdaptCompound(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                              std::list<BaseMessage> const& messages, std::uintptr_t key);
    static void ResolveStructRef(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                                 std::list<BaseMessage> const& messages);
    static void BuildOptionalDefinition(SrcType const& source, DefinitionPtr* const& out,
                                        N2D_internal::StackMapCnt& work, std::list<BaseMessage> const& messages);
    static void BuildListDefinition(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                                    std::list<BaseMessage> const& messages);
    static void BuildMapDefinition(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                                   std::list<BaseMessage> const& messages);
};

template <>
RUXA_CORE_API NativeToDefinitionAdapter::AdaptFn NativeToDefinitionAdapter::AdaptMethod<OperationInput>::Get();

// Checks of native objects beyond what their types guarantee; the bindings specialise isValid
// per type.
struct Validator {
    // Value 1 asks for the report of undeclared fields that hold a set optional value.
    enum Policy : int32_t { DEFAULT = 0, EXTRA_FIELDS = 1 };

    template <class T>
    static bool isValid(T const& native, Policy policy, std::list<BaseMessage>& messages);
};

}  // namespace Ruxa::Data
