#pragma once
// What every generated service binding includes: the call machinery of both sides.

#include <ruxa/core/calls.h>
#include <ruxa/services/async_result.h>
#include <ruxa/services/provider.h>
#include <ruxa/services/stub.h>
