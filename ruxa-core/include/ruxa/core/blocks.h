#pragma once
// Storage in small blocks, for the work lists of the conversions and releases and for the nodes
// of a value's containers; and what a release whose list cannot grow may take apart in place.
//
// glibc's malloc merges every free chunk of its fast bins whenever a request of 1 KiB or more
// comes in. A conversion or a release frees many small values and then grows a work list past
// that size; each such growth paid for a walk over the whole heap. Every block here stays below
// that size.

#include <cstddef>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include <ruxa/core/export.h>

namespace Ruxa::Data {

// The largest block these containers request: under glibc's smallest "large" request.
inline constexpr std::size_t kSmallBlockBytes = 1000;

// A last-in, first-out list in a chain of blocks. Elements are moved in and never move again.
// The first few blocks are small; a list that goes on growing (a deep value's work) gets blocks
// twice as large each time, up to 64 of the small ones, so it allocates rarely. One emptied
// block is kept for the next growth, so a list that breathes around a block's edge does not
// allocate each time.
template <class T>
class BlockStack {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "BlockStack's blocks have the heap's own alignment");

    struct Block {
        Block* below;
        std::size_t capacity;
        std::size_t depth;  // blocks below this one
        alignas(T) unsigned char items[1];
    };
    static constexpr std::size_t kHeader = offsetof(Block, items);
    static constexpr std::size_t kPerSmallBlock =
        sizeof(T) + kHeader < kSmallBlockBytes ? (kSmallBlockBytes - kHeader) / sizeof(T) : 1;
    static constexpr std::size_t kSmallBlocks = 4;
    static constexpr std::size_t kMaxDoublings = 6;

public:
    BlockStack() noexcept = default;
    BlockStack(BlockStack const&) = delete;
    BlockStack& operator=(BlockStack const&) = delete;
    ~BlockStack() {
        clear();
        Free(top_);
        Free(spare_);
    }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    T& back() noexcept { return Item(top_, used_ - 1); }

    // A failed growth leaves both the list and the argument as they were.
    void push_back(T&& value) { Emplace(std::move(value)); }
    void push_back(T const& value) {
        static_assert(std::is_nothrow_copy_constructible_v<T>);
        Emplace(value);
    }
    void pop_back() noexcept {
        Item(top_, used_ - 1).~T();
        --used_;
        --size_;
        if (used_ == 0 && top_->below) {
            Free(spare_);
            spare_ = top_;
            top_ = top_->below;
            used_ = top_->capacity;
        }
    }
    void clear() noexcept {
        while (size_ > 0) pop_back();
    }

private:
    static T& Item(Block* block, std::size_t i) noexcept {
        return reinterpret_cast<T*>(block->items)[i];
    }
    static void Free(Block* block) noexcept {
        if (block) ::operator delete(static_cast<void*>(block));
    }
    // Inline: a conversion pushes an entry per part, and the call cost as much as the push.
    template <class V>
    [[gnu::always_inline]] void Emplace(V&& value) noexcept(false) {
        if (!top_ || used_ == top_->capacity) Grow();
        ::new (static_cast<void*>(&Item(top_, used_))) T(std::forward<V>(value));
        ++used_;
        ++size_;
    }
    [[gnu::noinline]] void Grow() {
        std::size_t const depth = top_ ? top_->depth + 1 : 0;
        std::size_t const doublings = depth < kSmallBlocks ? 0 : std::min(depth - kSmallBlocks + 1, kMaxDoublings);
        std::size_t const capacity = kPerSmallBlock << doublings;
        Block* block = spare_;
        if (block && block->capacity == capacity) {
            spare_ = nullptr;
        } else {
            block = static_cast<Block*>(::operator new(kHeader + capacity * sizeof(T)));
            block->capacity = capacity;
        }
        block->below = top_;  // full, or null for the first block
        block->depth = depth;
        top_ = block;
        used_ = 0;
    }

    Block* top_ = nullptr;
    Block* spare_ = nullptr;
    std::size_t used_ = 0;  // elements in the top block
    std::size_t size_ = 0;
};

// The node storage of one container: nodes of one size carved from blocks of several nodes, so
// that a structure's ten fields cost one allocation rather than ten. A node keeps its address
// until it is freed; a freed node is reused by the same container; the blocks go with the arena.
// Not for sharing between threads: a container and its arena are written by one thread at a time,
// like the value that holds them.
class RUXA_CORE_API NodeArena {
public:
    // Nodes follow a block's header one after another, so they are aligned to this and no more.
    static constexpr std::size_t kNodeAlignment = alignof(void*);

    NodeArena() noexcept = default;
    NodeArena(NodeArena const&) = delete;
    NodeArena& operator=(NodeArena const&) = delete;
    ~NodeArena();

    // The bytes of a first block for `nodes` nodes of about `nodeBytes` each, to be allocated
    // together with the container's owner, which already takes `used` bytes: within the small
    // block size all told, or 0 when not even one node fits.
    static std::size_t RoomFor(std::size_t nodes, std::size_t nodeBytes, std::size_t used) noexcept {
        std::size_t const limit = used < kSmallBlockBytes ? kSmallBlockBytes - used : 0;
        std::size_t const room = std::min(sizeof(Block) + nodes * nodeBytes, limit);
        return nodes > 0 && room >= sizeof(Block) + nodeBytes ? room & ~(alignof(Block) - 1) : 0;
    }
    // Takes `bytes` at `room` (aligned for any node) as the first block, when the arena has none.
    // The arena never frees it: it goes with the allocation it is part of.
    void Adopt(void* room, std::size_t bytes) noexcept {
        if (head_ || bytes < sizeof(Block)) return;
        auto* block = static_cast<Block*>(room);
        block->next = nullptr;
        block->free = nullptr;
        block->size = 0;  // set by the first node
        block->left = static_cast<std::uint16_t>(bytes - sizeof(Block));
        block->owned = 0;
        head_ = block;
    }

    void* Allocate(std::size_t bytes) {
        if (Block* b = head_; b && b->size == bytes) {
            if (FreeNode* node = b->free) {
                b->free = node->next;
                return node;
            }
            if (b->left > 0) return Nodes(b) + --b->left * static_cast<std::size_t>(b->size);
        }
        return AllocateSlow(bytes);
    }
    void Deallocate(void* p, std::size_t bytes) noexcept {
        if (Block* b = head_; b && b->size == bytes) {
            auto* node = static_cast<FreeNode*>(p);
            node->next = b->free;
            b->free = node;
            return;
        }
        ::operator delete(p);
    }

private:
    struct FreeNode {
        FreeNode* next;
    };
    // Only the newest block's free list and count are used: older blocks are full, and the nodes
    // freed from them join the newest one's list.
    struct Block {
        Block* next;
        FreeNode* free;
        std::uint32_t size;  // of one node; 0 in an adopted block until its first node
        std::uint16_t left;  // nodes not handed out yet; bytes, while size is 0
        std::uint16_t owned;  // freed with the arena
    };
    static_assert(alignof(Block) == kNodeAlignment && sizeof(Block) % kNodeAlignment == 0);
    static char* Nodes(Block* b) noexcept { return reinterpret_cast<char*>(b + 1); }
    void* AllocateSlow(std::size_t bytes);

    Block* head_ = nullptr;  // the newest block
};

// A standard allocator over a NodeArena; without an arena (a copy of a container) it is the heap.
template <class T>
class NodeAllocator {
    // The containers of values hold pointers and texts; a type aligned to more would be misplaced.
    static_assert(alignof(T) <= NodeArena::kNodeAlignment, "NodeAllocator aligns its nodes to a pointer only");

public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    explicit NodeAllocator(NodeArena* arena = nullptr) noexcept : arena_(arena) {}
    template <class U>
    NodeAllocator(NodeAllocator<U> const& other) noexcept : arena_(other.arena()) {}

    T* allocate(std::size_t n) {
        if (arena_ && n == 1) return static_cast<T*>(arena_->Allocate(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (arena_ && n == 1) {
            arena_->Deallocate(p, sizeof(T));
        } else {
            ::operator delete(static_cast<void*>(p));
        }
    }
    // A copy of a container lives apart from the value whose arena the original uses.
    NodeAllocator select_on_container_copy_construction() const noexcept { return NodeAllocator(); }

    NodeArena* arena() const noexcept { return arena_; }
    template <class U>
    bool operator==(NodeAllocator<U> const& other) const noexcept {
        return arena_ == other.arena();
    }
    template <class U>
    bool operator!=(NodeAllocator<U> const& other) const noexcept {
        return arena_ != other.arena();
    }

private:
    NodeArena* arena_;
};

// Orders what the other owners of `pointer` did before they let it go (its count read as 1, with
// no ordering) before the caller takes the object apart. A fence does that; ThreadSanitizer does
// not see fences, and would report the owners' last reads as racing with the taking apart, so
// under it the count itself is read in order: a copy, dropped at once (the count stays above 0).
template <class P>
void AfterOtherOwners([[maybe_unused]] P const& pointer) noexcept {
#if defined(__SANITIZE_THREAD__)
    P const seen = pointer;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    P const seen = pointer;
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

// True when `pointer` holds `object` alone, through the count its maker made it with (the one
// `object.madeWith()` names): what a release with no memory for its list may take apart in
// place. An alias, or a pointer with a deleter of its own, may lead to an object held elsewhere.
// By reference, of its own type: a converted copy would count itself.
template <class P, class O>
bool OnlyOwner(P const& pointer, O const& object) noexcept {
    if (pointer.use_count() != 1) return false;
    AfterOtherOwners(pointer);
    auto const& made = object.madeWith();
    return !made.owner_before(pointer) && !pointer.owner_before(made);
}

}  // namespace Ruxa::Data
