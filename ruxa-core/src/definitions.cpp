/*
 * Turns type definitions into text, compares them by structure and creates them. Write and Equal
 * each switch on type() and cast straight to the matching class, so a definition's type() must
 * agree with its real class. Both recurse through fields and elements, and ToString and Equals are
 * their public entry points. Create<T> hands out one shared object per built-in type, while the
 * GetInstance functions make a new object on each call.
 */
#include <ruxa/core/definitions.h>

namespace Ruxa::Data {
namespace {

DefinitionPtr Primitive(DefinitionType t) { return std::make_shared<PrimitiveDefinition>(t); }

char const* PrimitiveName(DefinitionType t) {
    switch (t) {
        case DefinitionType::VOID: return "void";
        case DefinitionType::BOOLEAN: return "boolean";
        case DefinitionType::LONG: return "long";
        case DefinitionType::DOUBLE: return "double";
        case DefinitionType::STRING: return "string";
        case DefinitionType::DATE_TIME: return "date-time";
        case DefinitionType::OPAQUE: return "opaque";
        case DefinitionType::DYNAMIC_STRUCTURE: return "dynamic-structure";
        // Write deals with the compound kinds itself, so this answers only for a kind that neither
        // switch lists.
        default: return "?";
    }
}

// Appends to `out` rather than returning text, so nested calls build one string. A struct P with a
// long field x that holds a list of strings in y gives "struct P{x:long,y:list<string>}", if the
// fields iterate in that order.
void Write(DataDefinition const& d, std::string& out) {
    switch (d.type()) {
        case DefinitionType::STRUCTURE:
        // An error is read through StructDefinition too, so ErrorDefinition must stay derived from
        // it; only the leading word differs.
        case DefinitionType::ERROR: {
            auto const& s = static_cast<StructDefinition const&>(d);
            out += d.type() == DefinitionType::ERROR ? "error " : "struct ";
            out += s.name();
            out += '{';
            bool first = true;
            for (auto const& [name, field] : s.fields()) {
                if (!first) out += ',';
                first = false;
                out += name;
                out += ':';
                // A field may hold a null definition, which is written as "null" instead of being
                // followed.
                if (field) {
                    Write(*field, out);
                } else {
                    out += "null";
                }
            }
            out += '}';
            return;
        }
        case DefinitionType::LIST:
        case DefinitionType::OPTIONAL: {
            bool list = d.type() == DefinitionType::LIST;
            auto const& element = list ? static_cast<ListDefinition const&>(d).element()
                                       : static_cast<OptionalDefinition const&>(d).element();
            out += list ? "list<" : "optional<";
            if (element) {
                Write(*element, out);
            } else {
                out += "null";
            }
            out += '>';
            return;
        }
        // Only the name is written and the struct is not looked up, so a struct that refers to
        // itself by name still ends the recursion.
        case DefinitionType::STRUCTURE_REF:
            out += "ref<";
            out += static_cast<StructRefDefinition const&>(d).name();
            out += '>';
            return;
        case DefinitionType::UNION_CASE: {
            auto const& u = static_cast<UnionCaseDefinition const&>(d);
            out += "case<";
            out += u.tagField();
            out += ',';
            if (u.element()) {
                Write(*u.element(), out);
            } else {
                out += "null";
            }
            out += '>';
            return;
        }
        // The test is a callable with no text form, so every one-of definition prints alike.
        case DefinitionType::IS_ONE_OF:
            out += "one-of";
            return;
        default:
            out += PrimitiveName(d.type());
    }
}

// Declared ahead because Equal and Same call each other.
bool Same(DefinitionPtr const& a, DefinitionPtr const& b);

bool Equal(DataDefinition const& a, DataDefinition const& b) {
    // Settles shared objects, such as the built-in ones from Create, without walking them.
    if (&a == &b) return true;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case DefinitionType::STRUCTURE:
        case DefinitionType::ERROR: {
            auto const& x = static_cast<StructDefinition const&>(a);
            auto const& y = static_cast<StructDefinition const&>(b);
            // Equal sizes let the loop below check only `i` against its end: with 2 fields against
            // 3, `j` would stop short and the extra field would go unseen.
            if (x.name() != y.name() || x.fields().size() != y.fields().size()) return false;
            auto i = x.fields().begin();
            auto j = y.fields().begin();
            // Fields are compared pairwise in iteration order, which relies on the container
            // giving the same names in the same order.
            for (; i != x.fields().end(); ++i, ++j)
                if (i->first != j->first || !Same(i->second, j->second)) return false;
            return true;
        }
        case DefinitionType::LIST:
            return Same(static_cast<ListDefinition const&>(a).element(), static_cast<ListDefinition const&>(b).element());
        case DefinitionType::OPTIONAL:
            return Same(static_cast<OptionalDefinition const&>(a).element(),
                        static_cast<OptionalDefinition const&>(b).element());
        case DefinitionType::STRUCTURE_REF:
            return static_cast<StructRefDefinition const&>(a).name() == static_cast<StructRefDefinition const&>(b).name();
        case DefinitionType::UNION_CASE: {
            auto const& x = static_cast<UnionCaseDefinition const&>(a);
            auto const& y = static_cast<UnionCaseDefinition const&>(b);
            // The case test takes no part in the comparison.
            return x.tagField() == y.tagField() && Same(x.element(), y.element());
        }
        // For a primitive the kind is all there is, and the kinds were found equal above.
        default:
            return true;
    }
}

bool Same(DefinitionPtr const& a, DefinitionPtr const& b) {
    // Two null pointers are the same and a null never equals a definition; past this line both can
    // be dereferenced.
    if (!a || !b) return a == b;
    return Equal(*a, *b);
}

}  // namespace

DataDefinition::~DataDefinition() = default;

std::string DataDefinition::ToString() const {
    std::string out;
    Write(*this, out);
    return out;
}

bool DataDefinition::Equals(DataDefinition const& other) const { return Equal(*this, other); }

// The local static is built once, on the first call, even when threads race for it. Later calls
// return a copy of the same pointer, so a built-in type has one address per T.
#define RUXA_BUILTIN_DEFINITION(T, KIND)              \
    template <>                                       \
    DefinitionPtr DataDefinition::Create<T>() {       \
        static DefinitionPtr const d = Primitive(KIND); \
        return d;                                     \
    }
RUXA_BUILTIN_DEFINITION(bool, DefinitionType::BOOLEAN)
RUXA_BUILTIN_DEFINITION(int64_t, DefinitionType::LONG)
RUXA_BUILTIN_DEFINITION(double, DefinitionType::DOUBLE)
RUXA_BUILTIN_DEFINITION(std::string, DefinitionType::STRING)
RUXA_BUILTIN_DEFINITION(DateTime, DefinitionType::DATE_TIME)
RUXA_BUILTIN_DEFINITION(Void, DefinitionType::VOID)
RUXA_BUILTIN_DEFINITION(DynamicStructure, DefinitionType::DYNAMIC_STRUCTURE)
RUXA_BUILTIN_DEFINITION(Opaque, DefinitionType::OPAQUE)
#undef RUXA_BUILTIN_DEFINITION

std::shared_ptr<StructDefinition> StructDefinition::GetInstance(std::string const& name, FieldDefinitions const& fields) {
    // Nothing is cached: two calls with the same name and fields give different addresses, so
    // compare the results with Equals and not by pointer.
    return std::make_shared<StructDefinition>(name, fields);
}

// Null means either that no field has this name or that the field was stored with a null
// definition; the caller cannot tell which.
DefinitionPtr StructDefinition::field(std::string const& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second;
}

std::shared_ptr<ErrorDefinition> ErrorDefinition::GetInstance(std::string const& name, FieldDefinitions const& fields) {
    return std::make_shared<ErrorDefinition>(name, fields);
}

// A null element is accepted here, and Write and Same both allow for it.
std::shared_ptr<ListDefinition> ListDefinition::GetInstance(DefinitionPtr element) {
    return std::make_shared<ListDefinition>(std::move(element));
}

std::shared_ptr<OptionalDefinition> OptionalDefinition::GetInstance(DefinitionPtr element) {
    return std::make_shared<OptionalDefinition>(std::move(element));
}

std::shared_ptr<StructRefDefinition> StructRefDefinition::GetInstance(std::string const& name) {
    return std::make_shared<StructRefDefinition>(name);
}

std::shared_ptr<UnionCaseDefinition> UnionCaseDefinition::GetInstance(DefinitionPtr element,
                                                                      std::string const& tagField, CaseTest caseTest) {
    return std::make_shared<UnionCaseDefinition>(std::move(element), tagField, std::move(caseTest));
}

std::shared_ptr<IsOneOfDefinition> IsOneOfDefinition::GetInstance(Test test) {
    return std::make_shared<IsOneOfDefinition>(std::move(test));
}

}  // namespace Ruxa::Data
