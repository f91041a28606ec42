#pragma once
// The few types that both the core runtime and the bindings library put in their signatures:
// messages, progress, untyped native pointers and the value visitor.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include <ruxa/core/export.h>

namespace Ruxa {

// A problem found while converting, validating or serving a call.
class BaseMessage {
public:
    std::string id;
    std::string text;
    std::list<std::string> args;

    BaseMessage() = default;
    // Stores the three values as given; nothing is formatted.
    BaseMessage(std::string const& id_, std::string const& text_, std::list<std::string> const& args_)
        : id(id_), text(text_), args(args_) {}
    // Fills the placeholders of `defaultText` with the arguments (int, std::string or a text
    // literal) and keeps each argument's own text. Defined with the formatter, in
    // <ruxa/format/message.h>.
    template <class A, class... Args>
    BaseMessage(std::string const& id_, std::string const& defaultText, A const& first, Args const&... rest);

    BaseMessage(BaseMessage const&) = default;
    BaseMessage& operator=(BaseMessage const&) = default;
    BaseMessage(BaseMessage&& other) noexcept
        : id(std::move(other.id)), text(std::move(other.text)), args(std::move(other.args)) {
        other.id.clear();
        other.text.clear();
        other.args.clear();
    }
    BaseMessage& operator=(BaseMessage&&) = default;
    ~BaseMessage() = default;

    friend bool operator==(BaseMessage const&, BaseMessage const&) = default;
};

struct CoreTag {};

// A message whose text is the default text that `Tag`'s catalogue gives for the id.
template <class Tag>
class Message : public BaseMessage {
public:
    static std::string DefaultMessageForId(std::string const& id);

    explicit Message(std::string const& id_) : BaseMessage(id_, DefaultMessageForId(id_), std::list<std::string>{}) {}
    template <class A, class... Args>
    Message(std::string const& id_, A const& first, Args const&... rest)
        : BaseMessage(id_, DefaultMessageForId(id_), first, rest...) {}
};

template <>
RUXA_CORE_API std::string Message<CoreTag>::DefaultMessageForId(std::string const& id);

// Progress of an asynchronous operation: complete when the third counter equals the second.
struct Progress {
    uint64_t first = 0;
    uint64_t second = 1;
    uint64_t third = 1;

    friend bool operator==(Progress const&, Progress const&) = default;
};

using NativeConstPtr = void const*;
using NativePtr = void*;

namespace Data {

class DataValue;
class VoidValue;
class BooleanValue;
class IntegerValue;
class DoubleValue;
class DateTimeValue;
class StringValue;
class ListValueString;
class OptionalValue;
class ListValue;
class CompoundValue;
class StructValue;
class ErrorValue;

class Opaque;
class DynamicStructure;
class Specializable;

// One visit per kind of value; a value calls the visit of its own kind once.
class ValueVisitor {
public:
    virtual void VisitVoid(std::shared_ptr<VoidValue const> const& value) = 0;
    virtual void VisitBoolean(std::shared_ptr<BooleanValue const> const& value) = 0;
    virtual void VisitInteger(std::shared_ptr<IntegerValue const> const& value) = 0;
    virtual void VisitDouble(std::shared_ptr<DoubleValue const> const& value) = 0;
    virtual void VisitDateTime(std::shared_ptr<DateTimeValue const> const& value) = 0;
    virtual void VisitString(std::shared_ptr<StringValue const> const& value) = 0;
    virtual void VisitStringList(std::shared_ptr<ListValueString const> const& value) = 0;
    virtual void VisitReserved7(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitOptional(std::shared_ptr<OptionalValue const> const& value) = 0;
    virtual void VisitList(std::shared_ptr<ListValue const> const& value) = 0;
    virtual void VisitReserved10(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitReserved11(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitReserved12(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitReserved13(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitReserved14(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitReserved15(std::shared_ptr<DataValue const> const& value) = 0;
    virtual void VisitCompound(std::shared_ptr<CompoundValue const> const& value) = 0;
    virtual ~ValueVisitor() = default;
};

}  // namespace Data
}  // namespace Ruxa
