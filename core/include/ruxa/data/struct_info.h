#pragma once
// Which fields of a structure hold resource identifiers, and of which resource type.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include <ruxa/data/native.h>

namespace Ruxa::Metadata {

struct FieldInfo {
    int64_t kind = 0;
    // True when `text` names the sibling field that holds the resource type.
    bool typedByField = false;
    std::string text;
    std::map<std::string, std::shared_ptr<FieldInfo const>> subFields;
    boost::optional<std::string> extra;

    FieldInfo(int64_t kind_, bool typedByField_, std::string text_, boost::optional<std::string> extra_)
        : kind(kind_), typedByField(typedByField_), text(std::move(text_)), extra(std::move(extra_)) {}
    FieldInfo(int64_t kind_, std::map<std::string, std::shared_ptr<FieldInfo const>> subFields_,
              boost::optional<std::string> extra_)
        : kind(kind_), subFields(std::move(subFields_)), extra(std::move(extra_)) {}
};

struct StructInfo {
    int64_t kind = 0;
    std::string name;
    boost::optional<std::string> extra;
    std::map<std::string, std::shared_ptr<FieldInfo const>> fields;

    StructInfo(int64_t kind_, std::string name_, boost::optional<std::string> extra_,
               std::map<std::string, std::shared_ptr<FieldInfo const>> fields_)
        : kind(kind_), name(std::move(name_)), extra(std::move(extra_)), fields(std::move(fields_)) {}

    template <class T>
    static std::shared_ptr<StructInfo> Create();
};

// Only structures with identifier fields (id_fixed, id_typed_by or id_map_key) specialise Create.
template <class T>
std::shared_ptr<StructInfo> StructInfo::Create() {
    static_assert(Data::NoBinding<T>, "StructInfo::Create is defined only for the generated structures that have "
                                      "identifier fields");
    return nullptr;
}

// An identifier of a fixed resource type.
inline std::shared_ptr<FieldInfo const> MakeResourceFieldInfo(char const* resourceType) {
    return std::make_shared<FieldInfo const>(0, false, resourceType, boost::none);
}
// An identifier whose resource type is held by the named sibling field.
inline std::shared_ptr<FieldInfo const> MakeTypedByFieldInfo(char const* field) {
    return std::make_shared<FieldInfo const>(0, true, field, boost::none);
}
// A map whose keys are identifiers of the resource type.
inline std::shared_ptr<FieldInfo const> MakeMapKeyFieldInfo(char const* resourceType) {
    return std::make_shared<FieldInfo const>(
        0, std::map<std::string, std::shared_ptr<FieldInfo const>>{{"key", MakeResourceFieldInfo(resourceType)}},
        boost::none);
}

}  // namespace Ruxa::Metadata
