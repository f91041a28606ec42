/*
 * Maps a DataType to a string literal, so the result is never null, lives as long as the program
 * and must not be freed.
 */
#pragma once
// A value's kind in words, as the core's own messages name it.

#include <ruxa/core/values.h>

namespace Ruxa::Data {

inline char const* KindName(DataType t) {
    switch (t) {
        case DataType::VOID: return "void";
        case DataType::BOOLEAN: return "boolean";
        case DataType::INTEGER: return "integer";
        case DataType::DOUBLE: return "double";
        case DataType::DATE_TIME: return "date-time";
        case DataType::STRING: return "string";
        case DataType::ERROR: return "error";
        case DataType::OPTIONAL: return "optional";
        case DataType::LIST: return "list";
        case DataType::STRUCTURE: return "structure";
        case DataType::RESERVED_COMPOUND: return "compound";
        case DataType::STRING_LIST: return "string list";
    }
    // Reached only by a value outside the listed kinds; with no default label, compilers can warn
    // when a new enumerator lacks a case.
    return "unknown";
}

}  // namespace Ruxa::Data
