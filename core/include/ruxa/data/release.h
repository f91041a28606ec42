#pragma once
// Releasing native objects without recursion. A structure that holds other structures would free
// them from its destructor, member by member, so a chain a peer sent a million levels deep would
// take a million stack frames. Instead the outermost release on a thread keeps a work list: every
// structure released while it runs hands its nested structures to that list rather than freeing
// them itself, and the outermost one frees the list until it is empty.

#include <list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include <ruxa/core/blocks.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/format/export.h>

namespace Ruxa::Data {

// The storage of the structures a conversion makes. A large message frees and makes thousands of
// objects of a few sizes at a time, and the general heap sorts and merges each one that is too
// large for its fast lists. Blocks of up to kLargestBlock bytes are kept on lists of the thread
// that frees them, up to kCachedBytes a thread, and handed out again by size; the rest, and
// everything once the thread's lists are gone, goes to the heap.
namespace Storage {
inline constexpr std::size_t kLargestBlock = 512;
inline constexpr std::size_t kCachedBytes = std::size_t{1} << 20;
RUXA_STD_API void* Allocate(std::size_t bytes);
RUXA_STD_API void Free(void* block, std::size_t bytes) noexcept;
// False where a memory checker (address or memory sanitizer) is built in.
RUXA_STD_API bool KeepsBlocks() noexcept;
}  // namespace Storage

template <class T>
struct NativeAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "kept blocks have the heap's own alignment");
    using value_type = T;
    NativeAllocator() noexcept = default;
    template <class U>
    NativeAllocator(NativeAllocator<U> const&) noexcept {}  // NOLINT: rebinding
    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(Storage::Allocate(sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        Storage::Free(p, sizeof(T));
    }
    template <class U>
    bool operator==(NativeAllocator<U> const&) const noexcept {
        return true;
    }
};

// A fresh default structure for a conversion to fill, with its count in the same block.
template <class T>
std::shared_ptr<T> MakeNative() {
    auto native = std::allocate_shared<T>(NativeAllocator<T>());
    native->madeWith_ = native;
    return native;
}

// True for generated structures that hold other structures; the generator specialises it.
template <class T>
struct DeepRelease : std::false_type {};

namespace Release {

using Pending = BlockStack<std::shared_ptr<void const>>;

// The work list of the release running on this thread, or null.
RUXA_STD_API Pending*& Active() noexcept;

// Calls `fn` on every shared structure the member holds that may hold structures itself, while
// `fn` returns true; the others are freed in place with the member, which cannot recurse.
// Returns false when `fn` stopped the walk.
template <class M, class Fn>
bool ForEachDeep(M& member, Fn const& fn) noexcept {
    if constexpr (IsSharedPtrT<M>::value || IsOptionalPtrT<M>::value) {
        if (DeepRelease<typename ElementOf<M>::type>::value && member)
            return fn(static_cast<std::shared_ptr<typename ElementOf<M>::type const>&>(member));
    } else if constexpr (IsOptionalT<M>::value) {
        if (member) return ForEachDeep(*member, fn);
    } else if constexpr (IsStringMapT<M>::value) {
        for (auto& entry : member)
            if (!ForEachDeep(entry.second, fn)) return false;
    } else if constexpr (IsStdListT<M>::value) {
        for (auto& element : member)
            if (!ForEachDeep(element, fn)) return false;
    }
    return true;
}

// True when a member of type M may hold a structure that holds structures.
template <class M>
constexpr bool HoldsDeep() {
    if constexpr (IsSharedPtrT<M>::value || IsOptionalPtrT<M>::value) {
        return DeepRelease<typename ElementOf<M>::type>::value;
    } else if constexpr (IsOptionalT<M>::value) {
        return HoldsDeep<typename M::value_type>();
    } else if constexpr (IsStringMapT<M>::value) {
        return HoldsDeep<typename M::mapped_type>();
    } else if constexpr (IsStdListT<M>::value) {
        return HoldsDeep<typename M::value_type>();
    } else {
        return false;
    }
}

// Frees the work list of the outermost release on this thread until it is empty.
RUXA_STD_API void Drain(Pending& pending) noexcept;

// With no memory for the work list, a structure is taken apart in place, with neither recursion
// nor memory: the walk goes down through the first nested structure held by its slot alone, and
// the slot that structure came from keeps the way back up (the structure above, of whatever
// type, owned through that slot's own pointer), while the structure's undeclared-fields slot,
// emptied first, says the type above. Whatever comes before that slot has been dropped by then,
// so the way back is the first set slot when the walk returns.
//
// Only a structure a conversion made, held through a pointer with the count it was made with and
// by nothing else, is changed: an alias, or a pointer with a deleter of its own, may lead to a
// structure held elsewhere, and one made elsewhere cannot show that it is not. Any other is only
// let go, freed as its destructor frees it. A weak pointer does not count: one locked on another
// thread while the structure is taken apart sees it part-way.
using Link = std::shared_ptr<void const>;

struct Kind {
    // Goes down from `node` into its first nested structure that nothing else holds, leaving the
    // way back to `above` in its slot: true, with that structure in `below`. False when nothing
    // nested is left.
    bool (*descend)(void const* node, Link& above, Kind const* aboveKind, Link& below, Kind const*& belowKind) noexcept;
    // Takes the way back out of `node`, which the walk has come back to.
    void (*takeWayBack)(void const* node, Link& above, Kind const*& aboveKind) noexcept;
};

// Takes `node`, of `kind`, apart; the caller has found it held by `node` alone (OnlyOwner).
RUXA_STD_API void TakeApart(Link node, Kind const* kind) noexcept;

// Calls `fn` on the first set slot within `member` of a structure that may hold structures, and
// returns true; false when none is left. What comes before that slot is dropped on the way: it
// holds nothing of the kind by then.
template <class M, class Fn>
bool FirstSlot(M& member, Fn const& fn) noexcept {
    if constexpr (!HoldsDeep<M>()) {
        return false;
    } else if constexpr (IsSharedPtrT<M>::value || IsOptionalPtrT<M>::value) {
        auto& slot = static_cast<std::shared_ptr<typename ElementOf<M>::type const>&>(member);
        if (!slot) return false;
        fn(slot);
        return true;
    } else if constexpr (IsOptionalT<M>::value) {
        if (member && FirstSlot(*member, fn)) return true;
        member = boost::none;
        return false;
    } else if constexpr (IsStringMapT<M>::value) {
        for (; !member.empty(); member.erase(member.begin()))
            if (FirstSlot(member.begin()->second, fn)) return true;
        return false;
    } else {
        for (; !member.empty(); member.pop_front())
            if (FirstSlot(member.front(), fn)) return true;
        return false;
    }
}

template <class T>
bool FirstSlotOf(T& native, auto const& fn) noexcept {
    return std::apply([&](auto const&... member) { return (FirstSlot(native.*(member.pointer), fn) || ...); },
                      Fields<T>::members);
}

template <class T>
Kind const* KindOf() noexcept;

template <class T>
bool Descend(void const* node, Link& above, Kind const* aboveKind, Link& below, Kind const*& belowKind) noexcept {
    T& native = const_cast<T&>(*static_cast<T const*>(node));
    native.unknownFields.reset();  // a value: released without memory
    for (bool down = false;;) {
        bool const found = FirstSlotOf(native, [&](auto& slot) {
            using Slot = std::remove_reference_t<decltype(slot)>;
            if (!OnlyOwner(slot, *slot)) {
                slot.reset();  // not this slot's alone: only let go
                return;
            }
            void const* const at = slot.get();
            below = Link(std::move(slot), at);
            belowKind = KindOf<std::remove_const_t<typename Slot::element_type>>();
            auto* const link = static_cast<typename Slot::element_type*>(above.get());  // never followed
            slot = Slot(std::move(above), link);
            native.unknownFields = std::shared_ptr<StructValue>(
                std::shared_ptr<StructValue>(), reinterpret_cast<StructValue*>(const_cast<Kind*>(aboveKind)));
            down = true;
        });
        if (!found) return false;
        if (down) return true;
    }
}

template <class T>
void TakeWayBack(void const* node, Link& above, Kind const*& aboveKind) noexcept {
    T& native = const_cast<T&>(*static_cast<T const*>(node));
    FirstSlotOf(native, [&above](auto& slot) {
        void const* const at = slot.get();
        above = Link(std::move(slot), at);
    });
    aboveKind = reinterpret_cast<Kind const*>(native.unknownFields.get());
    native.unknownFields.reset();  // owns nothing
}

template <class T>
Kind const* KindOf() noexcept {
    static constexpr Kind kind{&Descend<T>, &TakeWayBack<T>};
    return &kind;
}

}  // namespace Release

// Called from the destructor of every structure that holds structures.
template <class T>
void ReleaseMembers(T& native) noexcept {
    auto each = [&native](auto const& fn) {
        std::apply([&](auto const&... member) { (Release::ForEachDeep(native.*(member.pointer), fn) && ...); },
                   Fields<T>::members);
    };
    // Most objects hold nothing deep that is set: they need no list.
    bool holds = false;
    each([&holds](auto&) { return !(holds = true); });
    if (!holds) return;
    auto& active = Release::Active();
    if (active) {
        // Inside a release: hand the nested structures to its list.
        Release::Pending& pending = *active;
        each([&pending](auto& p) {
            using E = std::remove_const_t<typename std::remove_reference_t<decltype(p)>::element_type>;
            Release::Link held(std::move(p));
            try {
                pending.push_back(std::move(held));  // a failed growth leaves `held` as it was
            } catch (...) {
                if (OnlyOwner(held, *static_cast<E const*>(held.get())))
                    Release::TakeApart(std::move(held), Release::KindOf<E>());
            }
            return true;
        });
        return;
    }
    // The outermost release: free the members that hold structures here, each in one pass; what
    // they hold comes to the list.
    Release::Pending pending;
    active = &pending;
    std::apply(
        [&](auto const&... member) {
            auto release = [&](auto const& m) {
                using M = typename std::decay_t<decltype(m)>::Type;
                if constexpr (IsSharedPtrT<M>::value || IsOptionalPtrT<M>::value) {
                    // Through the shared pointer itself: moving an OptionalPtr shares, not takes.
                    static_cast<std::shared_ptr<typename ElementOf<M>::type const>&>(native.*(m.pointer)).reset();
                } else if constexpr (Release::HoldsDeep<M>()) {
                    M gone(std::move(native.*(m.pointer)));
                }
            };
            (release(member), ...);
        },
        Fields<T>::members);
    Release::Drain(pending);
    active = nullptr;
}

}  // namespace Ruxa::Data
