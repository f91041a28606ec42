// Calls that cannot work, which the headers must refuse to compile: the build defines one
// REFUSE_... macro per case. With none, the file makes the calls that do work instead, so that a
// refusal is known to be the call's and not the file's.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <ruxa/packages/std.h>

namespace Std = Com::Zelkor::Ruxa::Std;
namespace Data = Ruxa::Data;

bool Probe();
bool Blocks();
bool Containers();

// A type aligned to more than either block container places it at.
struct alignas(32) Wide {
    unsigned char bytes[32];
};

bool Probe() {
    auto const id = std::make_shared<Std::DynamicID const>("com.zelkor.ruxa.package", "com.zelkor.ruxa.std");
    Ruxa::OptionalPtr<Std::DynamicID const> const optional = id;
    std::list<Ruxa::BaseMessage> messages;
    Data::ValuePtr value;
    Data::DefinitionPtr definition;
#if defined(REFUSE_ISVALID_OPTIONAL)
    return Data::Validator::isValid(optional, Data::Validator::DEFAULT, messages);
#elif defined(REFUSE_ISVALID_SHARED)
    return Data::Validator::isValid(id, Data::Validator::DEFAULT, messages);
#elif defined(REFUSE_ISVALID_STRING)
    return Data::Validator::isValid(std::string("x"), Data::Validator::DEFAULT, messages);
#elif defined(REFUSE_TO_VALUE_VECTOR)
    return Data::NativeToValueAdapter::Adapt(std::vector<std::string>{"x"}, &value, messages);
#elif defined(REFUSE_TO_VALUE_LIST_OF_INT)
    return Data::NativeToValueAdapter::Adapt(std::list<int32_t>{1}, &value, messages);
#elif defined(REFUSE_TO_NATIVE_INT)
    int32_t number = 0;
    return Data::ValueToNativeAdapter::Adapt(value, &number, messages);
#elif defined(REFUSE_DEFINITION_FLOAT)
    Data::NativeToDefinitionAdapter::Adapt<float>(&definition);
    return definition != nullptr;
#elif defined(REFUSE_TYPE_INFO_INT)
    return !Data::TypeInfo<int32_t>::name().empty();
#elif defined(REFUSE_STRUCT_INFO)
    // LocalizableMessage has no identifier fields.
    return Ruxa::Metadata::StructInfo::Create<Std::LocalizableMessage>() != nullptr;
#else
    auto const policy = Data::Validator::DEFAULT;
    int64_t number = 0;
    Data::NativeToDefinitionAdapter::Adapt<double>(&definition);
    return Data::Validator::isValid(*optional, policy, messages) && Data::Validator::isValid(*id, policy, messages) &&
           Data::NativeToValueAdapter::Adapt(std::list<std::string>{"x"}, &value, messages) &&
           Data::NativeToValueAdapter::Adapt(std::list<int64_t>{1}, &value, messages) &&
           Data::ValueToNativeAdapter::Adapt(value, &number, messages) && definition != nullptr &&
           !Data::TypeInfo<Std::DynamicID>::name().empty() &&
           Ruxa::Metadata::StructInfo::Create<Std::DynamicID>() != nullptr;
#endif
}

// Each container is used with an arena or its blocks, as the values use them.
bool Blocks() {
#if defined(REFUSE_NODE_ALLOCATOR_LONG_DOUBLE)
    Data::NodeArena arena;
    std::list<long double, Data::NodeAllocator<long double>> list{Data::NodeAllocator<long double>(&arena)};
    list.push_back(1.0L);
    return !list.empty();
#elif defined(REFUSE_BLOCK_STACK_WIDE)
    Data::BlockStack<Wide> stack;
    stack.push_back(Wide{});
    return !stack.empty();
#else
    Data::NodeArena arena;
    std::list<double, Data::NodeAllocator<double>> list{Data::NodeAllocator<double>(&arena)};
    list.push_back(1.0);
    Data::BlockStack<long double> stack;
    stack.push_back(1.0L);
    return !list.empty() && !stack.empty();
#endif
}

// A value's element list and field map may be changed and copied, but not moved, swapped, spliced,
// merged or taken apart into node handles out of the value: their nodes are the value's.
bool Containers() {
    auto list = Data::ListValue::GetInstance(Data::ListValue::GENERIC, 4);
    auto structure = Data::StructValue::GetInstance("s");
    Data::ListValue::Elements elements;
    Data::CompoundValue::Fields fields;
    list->values().push_back(Data::StringValue::GetInstance("x"));
    structure->fields()["x"] = Data::StringValue::GetInstance("x");
#if defined(REFUSE_MOVE_ELEMENTS)
    auto taken = std::move(list->values());
    return !taken.empty();
#elif defined(REFUSE_SWAP_ELEMENTS)
    std::swap(elements, list->values());
#elif defined(REFUSE_MEMBER_SWAP_ELEMENTS)
    elements.swap(list->values());
#elif defined(REFUSE_SPLICE_ELEMENTS)
    elements.splice(elements.end(), list->values());
#elif defined(REFUSE_MOVE_FIELDS)
    auto taken = std::move(structure->fields());
    return !taken.empty();
#elif defined(REFUSE_SWAP_FIELDS)
    std::swap(fields, structure->fields());
#elif defined(REFUSE_MEMBER_SWAP_FIELDS)
    fields.swap(structure->fields());
#elif defined(REFUSE_MERGE_FIELDS)
    fields.merge(structure->fields());
#elif defined(REFUSE_EXTRACT_FIELDS)
    fields.insert(structure->fields().extract("x"));
#else
    // What does work: copies, assignments either way, and changes in place.
    elements = std::move(list->values());
    fields = structure->fields();
    list->values() = elements;
    structure->fields() = std::move(fields);
    list->values().emplace_back();
    structure->fields().try_emplace("y");
#endif
    return !elements.empty() && !list->values().empty() && !structure->fields().empty();
}
