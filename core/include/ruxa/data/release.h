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
    return std::allocate_shared<T>(NativeAllocator<T>());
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
            try {
                pending.push_back(std::move(p));
            } catch (...) {
                p.reset();  // no memory for the list: free it here, recursion and all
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
