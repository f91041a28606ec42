#pragma once
// Symbols of the core runtime that other libraries may link against.
#define RUXA_CORE_API __attribute__((visibility("default")))
