#include <algorithm>

#include <ruxa/core/adapters.h>
#include <ruxa/core/catalogue.h>

namespace Ruxa::Data {
namespace {

std::string const& OperationInputName() {
    static std::string const name = "operation-input";
    return name;
}

void OperationInputToValue(NativeConstPtr const&, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
    // Every value shares the one name, which lives as long as the program.
    static auto const* const name = new std::string(OperationInputName());
    *out = StructValue::GetInstance(PermanentName(name));
}

// An operation without parameters accepts any structure value (or the empty string) and keeps
// nothing of it; a field with an empty slot is refused there, as in any structure.
void OperationInputFromValue(ValuePtr const& value, NativePtr const&, V2N_internal::StackMapCnt& work,
                             std::list<BaseMessage>& messages) {
    if (value && IsCompoundKind(value->type())) {
        auto const& fields = static_cast<CompoundValue const&>(*value).fields();
        if (std::all_of(fields.begin(), fields.end(), [](auto const& field) { return field.second != nullptr; }))
            return;
    } else if (value && value->type() == DataType::STRING &&
               static_cast<StringValue const&>(*value).value().empty()) {
        return;
    }
    messages.push_back(Catalogue::MakeMessage("ruxa.data.invalid.type", {}));
    work.clear();
}

void OperationInputDefinition(NativeToDefinitionAdapter::SrcType const&, DefinitionPtr* const& out,
                              N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = StructDefinition::GetInstance(OperationInputName(), {});
}

}  // namespace

template <>
std::string TypeInfo<OperationInput>::name() {
    return OperationInputName();
}

bool NativeToValueAdapter::Adapt(NativeConstPtr const& native, AdaptFn const& fn, ValuePtr* const& out,
                                 std::list<BaseMessage>& messages, L10n::RequestLocalizer const& localizer) {
    auto const before = messages.size();
    Deque work(localizer);
    fn(native, out, work, messages);
    while (!work.empty()) {
        N2VEntry entry = work.back();
        work.pop_back();
        entry.adapt(entry.source, entry.destination, work, messages);
    }
    if (messages.size() == before && !work.cleared()) return true;
    // A conversion that stopped left empty slots wherever an entry had not yet run, in lists and
    // structures alike: such a value is never handed on.
    *out = nullptr;
    return false;
}

bool ValueToNativeAdapter::Adapt(ValuePtr const& value, AdaptFn const& fn, NativePtr const& native,
                                 std::list<BaseMessage>& messages) {
    auto const before = messages.size();
    if (!value) {
        messages.push_back(Catalogue::MakeMessage("ruxa.data.invalid.type", {}));
        return false;
    }
    V2N_internal::StackMapCnt work;
    fn(value, native, work, messages);
    while (!work.empty()) {
        V2N_internal::Entry entry = std::move(work.back());
        work.pop_back();
        entry.adapt(entry.source, entry.destination, work, messages);
    }
    return messages.size() == before && !work.cleared();
}

template <>
NativeToValueAdapter::AdaptFn NativeToValueAdapter::AdaptMethod<OperationInput>::Get(OperationInput const*) {
    return &OperationInputToValue;
}

template <>
ValueToNativeAdapter::AdaptFn ValueToNativeAdapter::AdaptMethod<OperationInput>::Get(OperationInput const*) {
    return &OperationInputFromValue;
}

template <>
NativeToDefinitionAdapter::AdaptFn NativeToDefinitionAdapter::AdaptMethod<OperationInput>::Get() {
    return &OperationInputDefinition;
}

}  // namespace Ruxa::Data
