#pragma once
// What every benchmark source of the program shares: the allocation count kept by the
// operator new of conversions.cpp, and conversions to a value with one localizer.

#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>

#include <ruxa/core/adapters.h>
#include <ruxa/core/l10n.h>

namespace Bench {

// Heap allocations made on this thread so far.
extern thread_local std::uint64_t allocations;

// The heap bytes that blocks made and freed on this thread take, counted while `counting`:
// what is in use now and the most that was, both from when counting began.
struct Bytes {
    bool counting = false;
    std::int64_t inUse = 0;
    std::int64_t peak = 0;
};
extern thread_local Bytes bytes;

// The request localizer every conversion to a value gets, made once: the short Adapt overload
// would make new locale settings on each call, which the reference has no counterpart for.
inline Ruxa::L10n::RequestLocalizer const& Localizer() {
    static Ruxa::L10n::RequestLocalizer const localizer{std::make_shared<Ruxa::L10n::Localizer const>(),
                                                        std::make_shared<Ruxa::L10n::LocaleSpec const>()};
    return localizer;
}

template <class T>
Ruxa::Data::ValuePtr ToValue(T const& native) {
    Ruxa::Data::ValuePtr out;
    std::list<Ruxa::BaseMessage> messages;
    if (!Ruxa::Data::NativeToValueAdapter::Adapt(native, &out, messages, Localizer()))
        throw std::runtime_error("conversion to a value failed");
    return out;
}

}  // namespace Bench
