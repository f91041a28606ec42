// The non-template parts of the adapters shared by every package.

#include <pthread.h>

#include <ruxa/data/n2d.h>
#include <ruxa/data/native.h>
#include <ruxa/data/release.h>
#include <ruxa/data/v2n.h>

namespace Ruxa::Data {

Specializable::~Specializable() = default;

namespace Release {

Pending*& Active() noexcept {
    thread_local Pending* active = nullptr;
    return active;
}

void Drain(Pending& pending) noexcept {
    while (!pending.empty()) {
        auto next = std::move(pending.back());
        pending.pop_back();
        next.reset();  // what it holds comes back to the list
    }
}

void TakeApart(Link node, Kind const* kind) noexcept {
    static char const top = 0;
    Link above(Link(), &top);  // owns nothing: the way back from the top
    Kind const* aboveKind = nullptr;
    for (;;) {
        Link below;
        Kind const* belowKind = nullptr;
        if (kind->descend(node.get(), above, aboveKind, below, belowKind)) {
            above = std::move(node);
            aboveKind = kind;
            node = std::move(below);
            kind = belowKind;
            continue;
        }
        node.reset();  // nothing nested is left in it
        if (above.get() == &top) return;
        node = std::move(above);
        kind = aboveKind;
        kind->takeWayBack(node.get(), above, aboveKind);
    }
}

}  // namespace Release

namespace Storage {
namespace {

// Memory checkers must see every block freed and every block made anew.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_HWADDRESS__)
constexpr bool kKeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(hwaddress_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
#else
constexpr bool kKeepBlocks = true;
#endif

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = kLargestBlock / kGrain;

struct Kept {
    Kept* next;
};

// Trivially destructible, so still readable while the thread ends after its lists are gone.
struct Lists {
    Kept* heads[kClasses];
    std::size_t bytes;
    bool armed;  // registered with the key below, so that its blocks are freed when the thread ends
    bool gone;
};
thread_local Lists lists{};

void FreeLists(void* p) noexcept {
    auto& own = *static_cast<Lists*>(p);
    own.gone = true;
    for (Kept*& head : own.heads) {
        while (head) {
            Kept* next = head->next;
            ::operator delete(static_cast<void*>(head));
            head = next;
        }
    }
    own.bytes = 0;
}

// One key for every thread, whose destructor frees a thread's lists when it ends. A key rather
// than a thread_local with a destructor: the first block a thread keeps may be kept inside a
// release with no memory left, and registering a thread_local's destructor takes a heap block,
// whose lack ends the process; a key's value that cannot be set is only reported, and the block
// is then freed rather than kept.
struct ListsKey {
    pthread_key_t key{};
    bool made = false;
    ListsKey() noexcept : made(pthread_key_create(&key, FreeLists) == 0) {}
    ~ListsKey() {
        if (made) pthread_key_delete(key);  // threads still running keep their few blocks
    }
    ListsKey(ListsKey const&) = delete;
    ListsKey& operator=(ListsKey const&) = delete;
};
ListsKey const listsKey;

}  // namespace

bool KeepsBlocks() noexcept { return kKeepBlocks; }

void* Allocate(std::size_t bytes) {
    if (!kKeepBlocks || bytes == 0 || bytes > kLargestBlock) return ::operator new(bytes);
    std::size_t const c = (bytes - 1) / kGrain;
    Lists& own = lists;  // one look-up of the thread's lists
    if (Kept* block = own.heads[c]) {
        own.heads[c] = block->next;
        own.bytes -= (c + 1) * kGrain;
        return block;
    }
    // Every block of a class has the class's full size, so any request of the class can reuse it.
    return ::operator new((c + 1) * kGrain);
}

void Free(void* block, std::size_t bytes) noexcept {
    if (!kKeepBlocks || bytes == 0 || bytes > kLargestBlock) {
        ::operator delete(block);
        return;
    }
    std::size_t const c = (bytes - 1) / kGrain;
    std::size_t const size = (c + 1) * kGrain;
    Lists& own = lists;
    if (own.gone || own.bytes + size > kCachedBytes) {
        ::operator delete(block);
        return;
    }
    if (!own.armed) {
        if (!listsKey.made || pthread_setspecific(listsKey.key, &own) != 0) {
            ::operator delete(block);
            return;
        }
        own.armed = true;
    }
    own.heads[c] = ::new (block) Kept{own.heads[c]};
    own.bytes += size;
}

}  // namespace Storage

Opaque::Opaque() : value(VoidValue::GetInstance()) {}

namespace {
// Shared by every default holder, and never destroyed: a holder may outlive static destruction.
CompoundValue::SharedName EmptyDynamicStructureName() {
    static auto const* const name = new std::string("emptyDynStr");
    return PermanentName(name);
}
}  // namespace

DynamicStructure::DynamicStructure() : value(StructValue::GetInstance(EmptyDynamicStructureName())) {}

namespace {

// Inserts one element of a set; a repeated one fails the run.
bool InsertSetElement(std::set<std::string>& set, std::string const& text, std::string const& shown, WorkStack& work,
                      std::list<BaseMessage>& messages) {
    if (set.insert(text).second) return true;
    RaiseMessage(messages, "ruxa.data.duplicate.set.element", shown);
    work.clear();
    return false;
}

}  // namespace

void ValueToNativeAdapter::AdaptMethod<std::set<std::string>>::Adapt(ValuePtr const& value, NativePtr const& native,
                                                                     WorkStack& work,
                                                                     std::list<BaseMessage>& messages) {
    auto& set = *static_cast<std::set<std::string>*>(native);
    switch (value->type()) {
        case DataType::STRING: {
            set.clear();
            auto const& text = static_cast<StringValue const&>(*value).value();
            if (!text.empty()) set.insert(text);
            return;
        }
        case DataType::LIST: {
            set.clear();
            for (auto const& element : static_cast<ListValue const&>(*value).values()) {
                std::string text;
                if (!ReadString(element, text, messages)) {
                    work.clear();
                    return;
                }
                if (!InsertSetElement(set, text, element->ToString(), work, messages)) return;
            }
            return;
        }
        default: {
            auto strings = CastValue<ListValueString>(value, messages);
            if (!strings) {
                work.clear();
                return;
            }
            set.clear();
            for (auto const& text : strings->values())
                if (!InsertSetElement(set, text, text, work, messages)) return;
        }
    }
}

void NativeToDefinitionAdapter::Adapt(AdaptFn const& fn, DefinitionPtr* const& out,
                                      std::list<BaseMessage> const& messages) {
    N2D_internal::StackMapCnt work;
    fn(SrcType{}, out, work, messages);
    while (!work.stack.empty()) {
        N2D_internal::Entry entry = std::move(work.stack.back());
        work.stack.pop_back();
        entry.adapt(entry.source, entry.destination, work, messages);
    }
}

void NativeToDefinitionAdapter::ResolveStructRef(SrcType const& source, DefinitionPtr* const&,
                                                 N2D_internal::StackMapCnt& work, std::list<BaseMessage> const&) {
    source.structRef->targetDefinition(work.Find(source.key).first);
}

void NativeToDefinitionAdapter::BuildOptionalDefinition(SrcType const& source, DefinitionPtr* const& out,
                                                        N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = OptionalDefinition::GetInstance(*source.element);
}

void NativeToDefinitionAdapter::BuildListDefinition(SrcType const& source, DefinitionPtr* const& out,
                                                    N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = ListDefinition::GetInstance(*source.element);
}

void NativeToDefinitionAdapter::BuildMapDefinition(SrcType const& source, DefinitionPtr* const& out,
                                                   N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = ListDefinition::GetInstance(StructDefinition::GetInstance("map-entry", *source.fields));
}

}  // namespace Ruxa::Data
