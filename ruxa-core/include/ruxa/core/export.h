#pragma once
// Symbols of the core runtime that other libraries may link against. Every header of the core
// runtime includes this one before any code of its own, and every package header reaches it
// first, so a program compiled under an older standard gets this one clear error first.
#if __cplusplus < 202002L
#error "ruxa-std-bindings needs C++20: compile with -std=c++20"
#endif

#define RUXA_CORE_API __attribute__((visibility("default")))
