/*
 * Turns message ids into readable texts and builds finished messages from them. MakeMessage looks
 * up the pattern for an id, fills its placeholders and keeps the arguments beside the text. The
 * lookup prefers a text registered at run time, then the built-in table, then the id itself.
 * Registered texts sit in one process-wide map guarded by a mutex, with an atomic flag that lets
 * lookups skip the lock while nothing is registered.
 */
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include <ruxa/core/catalogue.h>
#include <ruxa/core/shared.h>

namespace Ruxa {
namespace {

// Texts of ids without arguments contain no braces, so they read the same whether or not they
// pass through the formatter.
std::unordered_map<std::string_view, char const*> const& BuiltinTexts() {
    // Built once, on the first call, and constant afterwards, so lookups need no lock here.
    static std::unordered_map<std::string_view, char const*> const texts = {
        {"ruxa.data.bad.cast1", "Cannot convert the string value '{}' to a structure or map."},
        {"ruxa.data.bad.cast2", "Cannot convert a value of kind {} to a list of {}."},
        {"ruxa.data.compound.field.extra", "Structure {} carries the undeclared field '{}' with a set optional value.{}"},
        {"ruxa.data.duplicate.map.element", "The map key '{}' occurs more than once."},
        {"ruxa.data.duplicate.set.element", "The set element '{}' occurs more than once."},
        {"ruxa.data.invalid.type", "The value is of an invalid type."},
        {"ruxa.data.structure.isoneof.value.invalid", "The value '{}' is not one of the allowed values."},
        {"ruxa.data.union.invalid.case.state.isnotset.short", "In structure {} the field {} must be set for the selected case."},
        {"ruxa.data.union.invalid.case.state.isset.short", "In structure {} the field {} must not be set for the selected case."},
        {"ruxa.data.union.missing.tag.field", "The union tag field {} holds no known value."},
        {"ruxa.data.unset.field", "The {} field holds no value."},
        {"ruxa.data.unset.non.optional.field", "A required structure of type {} is not set."},
        {"ruxa.invoke.invalid.input", "Invalid input for operation {}."},
        {"ruxa.provider.method.signal.not.connected", "The operation is not connected to an implementation."},
        {"ruxa.invalid.content.type", "The content type of the request is not supported."},
        {"ruxa.invalid.request", "The request is invalid."},
        {"ruxa.request.exceeds.max.size", "The request exceeds the maximum size."},
        {Catalogue::FIELD_MISSING, "The field '{}' is missing."},
        {Catalogue::VALUE_NULL, "No value is present."},
        {Catalogue::VALUE_KIND_MISMATCH, "Expected a value of kind {} but found one of kind {}."},
        {Catalogue::VALUE_PARSE_FAILED, "Cannot read the text '{}' as a {}."},
        {Catalogue::DEFINITION_KIND_MISMATCH, "Expected {} but found a value of kind {}."},
        {Catalogue::DEFINITION_FIELD_MISSING, "The structure {} lacks its field '{}'."},
        {Catalogue::DEFINITION_CASE_UNEXPECTED, "The field '{}' is set, but its union tag does not select it."},
        {Catalogue::DEFINITION_VALUE_NOT_ALLOWED, "The value '{}' is not one of the allowed values."},
        {Catalogue::DEFINITION_REFERENCE_EXPIRED, "The definition of the structure {} is no longer there."},
        {Catalogue::OPERATION_NOT_FOUND, "The operation {} is not offered here."},
        {Catalogue::SERVICE_UNAVAILABLE, "No provider can be reached for {}."},
    };
    return texts;
}

std::mutex registeredMutex;
std::unordered_map<std::string, std::string> registered;
// Written only with registeredMutex held, but read without it, so it is a hint and the map
// decides.
std::atomic<bool> anyRegistered{false};

}  // namespace

template <>
std::string Message<CoreTag>::DefaultMessageForId(std::string const& id) {
    // If ResetTexts empties the map between this load and the lock, the find misses and the
    // built-in text is used.
    if (anyRegistered.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(registeredMutex);
        auto it = registered.find(id);
        // The copy is made while the lock is still held, so a later replacement or reset cannot
        // disturb the returned text.
        if (it != registered.end()) return it->second;
    }
    auto const& texts = BuiltinTexts();
    auto it = texts.find(id);
    // An unknown id reads as itself, so the message still says what happened.
    return it != texts.end() ? std::string(it->second) : id;
}

namespace Catalogue {

void RegisterText(std::string const& id, std::string const& text) {
    std::lock_guard<std::mutex> lock(registeredMutex);
    // Registering an id again replaces its earlier text; a built-in text is overridden until
    // ResetTexts.
    registered[id] = text;
    anyRegistered.store(true, std::memory_order_release);
}

void ResetTexts() {
    std::lock_guard<std::mutex> lock(registeredMutex);
    registered.clear();
    anyRegistered.store(false, std::memory_order_release);
}

// Placeholders take the arguments in order. "Expected {} but found a value of kind {}." with the
// single argument "list" gives "Expected list but found a value of kind ."; surplus arguments are
// left out. An argument that itself contains "{}" is copied unchanged, since only the pattern is
// scanned.
std::string FillText(std::string const& pattern, std::initializer_list<std::string> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            if (arg != args.end()) out += *arg++;
            // Moves onto the '}', which the loop's own increment then passes.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The id must not be null, since a std::string is built from it. Arguments the pattern has no
// placeholder for still reach the message's list.
BaseMessage MakeMessage(char const* id, std::initializer_list<std::string> args) {
    return BaseMessage(id, FillText(Message<CoreTag>::DefaultMessageForId(id), args), std::list<std::string>(args));
}

}  // namespace Catalogue
}  // namespace Ruxa
