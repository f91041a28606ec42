#pragma once
// The default texts of message ids.

#include <initializer_list>
#include <string>

#include <ruxa/core/export.h>
#include <ruxa/core/shared.h>

namespace Ruxa::Catalogue {

// Message ids the core runtime raises itself.
inline constexpr char const* FIELD_MISSING = "ruxa.data.compound.field.missing";
inline constexpr char const* VALUE_NULL = "ruxa.data.value.null";
inline constexpr char const* VALUE_KIND_MISMATCH = "ruxa.data.value.kind.mismatch";
inline constexpr char const* VALUE_PARSE_FAILED = "ruxa.data.value.parse.failed";
// Checks of values against definitions.
inline constexpr char const* DEFINITION_KIND_MISMATCH = "ruxa.data.definition.kind.mismatch";
inline constexpr char const* DEFINITION_FIELD_MISSING = "ruxa.data.definition.field.missing";
inline constexpr char const* DEFINITION_CASE_UNEXPECTED = "ruxa.data.definition.case.unexpected";
inline constexpr char const* DEFINITION_VALUE_NOT_ALLOWED = "ruxa.data.definition.value.not.allowed";
inline constexpr char const* DEFINITION_REFERENCE_EXPIRED = "ruxa.data.definition.reference.expired";
// Calls.
inline constexpr char const* OPERATION_NOT_FOUND = "ruxa.invoke.operation.not.found";
inline constexpr char const* SERVICE_UNAVAILABLE = "ruxa.invoke.service.unavailable";

// Registers (or replaces) the default text of an id. Programs use it to add their own ids;
// tests use it to try unusual texts. Safe to call from any thread.
RUXA_CORE_API void RegisterText(std::string const& id, std::string const& text);
// Drops every text registered with RegisterText, restoring the built-in ones.
RUXA_CORE_API void ResetTexts();

// Fills each "{}" of a core text with the next argument; the core's own messages are built
// with this, never with the bindings' formatter.
RUXA_CORE_API std::string FillText(std::string const& pattern, std::initializer_list<std::string> args);

// A message of the core's own: the id's default text with its places filled, and the arguments.
RUXA_CORE_API BaseMessage MakeMessage(char const* id, std::initializer_list<std::string> args);

}  // namespace Ruxa::Catalogue
