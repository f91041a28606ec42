#pragma once
// Symbols of ruxa-std-bindings that users link against.
#define RUXA_STD_API __attribute__((visibility("default")))
