#pragma once
// The default texts of message ids.

#include <string>

#include <ruxa/core/export.h>

namespace Ruxa::Catalogue {

// Message ids the core runtime raises itself.
inline constexpr char const* FIELD_MISSING = "ruxa.data.compound.field.missing";
inline constexpr char const* VALUE_NULL = "ruxa.data.value.null";
inline constexpr char const* VALUE_KIND_MISMATCH = "ruxa.data.value.kind.mismatch";
inline constexpr char const* VALUE_PARSE_FAILED = "ruxa.data.value.parse.failed";

// Registers (or replaces) the default text of an id. Programs use it to add their own ids;
// tests use it to try unusual texts. Safe to call from any thread.
RUXA_CORE_API void RegisterText(std::string const& id, std::string const& text);
// Drops every text registered with RegisterText, restoring the built-in ones.
RUXA_CORE_API void ResetTexts();

// Fills each "{}" of a core text with the next argument; the core's own messages are built
// with this, never with the bindings' formatter.
RUXA_CORE_API std::string FillText(std::string const& pattern, std::initializer_list<std::string> args);

}  // namespace Ruxa::Catalogue
