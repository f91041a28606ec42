#pragma once
// Data definitions: descriptions of the values an operation takes, returns and reports.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include <boost/logic/tribool.hpp>

#include <ruxa/core/export.h>
#include <ruxa/core/shared.h>
#include <ruxa/core/types.h>
#include <ruxa/core/values.h>

namespace Ruxa::Data {

enum class DefinitionType : int32_t {
    VOID,
    BOOLEAN,
    LONG,
    DOUBLE,
    STRING,
    DATE_TIME,
    OPAQUE,
    DYNAMIC_STRUCTURE,
    STRUCTURE,
    ERROR,
    LIST,
    OPTIONAL,
    STRUCTURE_REF,
    UNION_CASE,
    IS_ONE_OF,
};

class DataDefinition;
using DefinitionPtr = std::shared_ptr<DataDefinition const>;
using FieldDefinitions = std::map<std::string, DefinitionPtr>;

class RUXA_CORE_API DataDefinition : public std::enable_shared_from_this<DataDefinition> {
public:
    virtual DefinitionType type() const = 0;
    virtual ~DataDefinition();

    // The definition of a built-in type: bool, int64_t, double, std::string, DateTime, Void,
    // DynamicStructure or Opaque. The same object on every call.
    template <class T>
    static DefinitionPtr Create();

    // Canonical text form, e.g. "struct a.b{x:string,y:optional<list<long>>}". A reference
    // prints as "ref<name>", so recursive types print finitely.
    std::string ToString() const;
    // Structural equality; references compare by name. Predicates of union cases and
    // is-one-of definitions cannot be compared and are taken as equal.
    bool Equals(DataDefinition const& other) const;

protected:
    DataDefinition() = default;
    DataDefinition(DataDefinition const&) = delete;
    DataDefinition& operator=(DataDefinition const&) = delete;
};

class DynamicStructure;
class Opaque;

template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<bool>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<int64_t>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<double>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<std::string>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<DateTime>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<Void>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<DynamicStructure>();
template <> RUXA_CORE_API DefinitionPtr DataDefinition::Create<Opaque>();

class RUXA_CORE_API PrimitiveDefinition final : public DataDefinition {
public:
    explicit PrimitiveDefinition(DefinitionType t) : type_(t) {}
    DefinitionType type() const override { return type_; }

private:
    DefinitionType type_;
};

class RUXA_CORE_API StructDefinition : public DataDefinition {
public:
    static std::shared_ptr<StructDefinition> GetInstance(std::string const& name, FieldDefinitions const& fields);
    StructDefinition(std::string name, FieldDefinitions fields) : name_(std::move(name)), fields_(std::move(fields)) {}
    DefinitionType type() const override { return DefinitionType::STRUCTURE; }

    std::string const& name() const { return name_; }
    FieldDefinitions const& fields() const { return fields_; }
    DefinitionPtr field(std::string const& name) const;

private:
    std::string name_;
    FieldDefinitions fields_;
};

class RUXA_CORE_API ErrorDefinition final : public StructDefinition {
public:
    static std::shared_ptr<ErrorDefinition> GetInstance(std::string const& name, FieldDefinitions const& fields);
    using StructDefinition::StructDefinition;
    DefinitionType type() const override { return DefinitionType::ERROR; }
};

class RUXA_CORE_API ListDefinition final : public DataDefinition {
public:
    static std::shared_ptr<ListDefinition> GetInstance(DefinitionPtr element);
    explicit ListDefinition(DefinitionPtr element) : element_(std::move(element)) {}
    DefinitionType type() const override { return DefinitionType::LIST; }
    DefinitionPtr const& element() const { return element_; }

private:
    DefinitionPtr element_;
};

class RUXA_CORE_API OptionalDefinition final : public DataDefinition {
public:
    static std::shared_ptr<OptionalDefinition> GetInstance(DefinitionPtr element);
    explicit OptionalDefinition(DefinitionPtr element) : element_(std::move(element)) {}
    DefinitionType type() const override { return DefinitionType::OPTIONAL; }
    DefinitionPtr const& element() const { return element_; }

private:
    DefinitionPtr element_;
};

// Stands for a named structure inside its own definition. It holds its target weakly, so a
// recursive type does not keep itself alive.
class RUXA_CORE_API StructRefDefinition final : public DataDefinition {
public:
    static std::shared_ptr<StructRefDefinition> GetInstance(std::string const& name);
    explicit StructRefDefinition(std::string name) : name_(std::move(name)) {}
    DefinitionType type() const override { return DefinitionType::STRUCTURE_REF; }

    std::string const& name() const { return name_; }
    // Set once, when the run that made the reference has built the target.
    void targetDefinition(DefinitionPtr const& target) const { target_ = target; }
    DefinitionPtr targetDefinition() const { return target_.lock(); }
    bool resolved() const { return !target_.expired(); }

private:
    std::string name_;
    mutable std::weak_ptr<DataDefinition const> target_;
};

// A field that one case of a union needs: `caseTest` tells, from the tag's text, whether the
// field must be set (true), must be unset (false) or may be either (indeterminate).
class RUXA_CORE_API UnionCaseDefinition final : public DataDefinition {
public:
    using CaseTest = std::function<boost::logic::tribool(std::string const&)>;
    static std::shared_ptr<UnionCaseDefinition> GetInstance(DefinitionPtr element, std::string const& tagField,
                                                            CaseTest caseTest);
    UnionCaseDefinition(DefinitionPtr element, std::string tagField, CaseTest caseTest)
        : element_(std::move(element)), tagField_(std::move(tagField)), caseTest_(std::move(caseTest)) {}
    DefinitionType type() const override { return DefinitionType::UNION_CASE; }

    DefinitionPtr const& element() const { return element_; }
    std::string const& tagField() const { return tagField_; }
    CaseTest const& caseTest() const { return caseTest_; }

private:
    DefinitionPtr element_;
    std::string tagField_;
    CaseTest caseTest_;
};

// A string restricted to the texts that `test` accepts.
class RUXA_CORE_API IsOneOfDefinition final : public DataDefinition {
public:
    using Test = std::function<bool(std::string const&)>;
    static std::shared_ptr<IsOneOfDefinition> GetInstance(Test test);
    explicit IsOneOfDefinition(Test test) : test_(std::move(test)) {}
    DefinitionType type() const override { return DefinitionType::IS_ONE_OF; }
    Test const& test() const { return test_; }

private:
    Test test_;
};

}  // namespace Ruxa::Data
