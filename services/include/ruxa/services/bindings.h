#pragma once
// What every generated service binding includes: the call machinery of both sides.

#include <tuple>

#include <ruxa/core/calls.h>
#include <ruxa/services/async_result.h>
#include <ruxa/services/provider.h>
#include <ruxa/services/stub.h>

namespace Ruxa::Provider {

// An operation as its generated code declares it: its descriptor, its input (whose field table
// holds the parameters in their places; `OperationInput` when it takes none), its result and the
// errors it declares. A definition keeps none of the parameters' order, nor a set apart from a
// list or an enumeration apart from a string; these types do.
template <class Method, class Input, class Result, class... Errors>
struct Operation {
    using Descriptor = Method;
    using InputType = Input;
    using ResultType = Result;
    using ErrorTypes = std::tuple<Errors...>;
};

// A service's operations in slot order: `Operations<Service>::Methods`, a tuple of `Operation`.
template <class Service>
struct Operations;

}  // namespace Ruxa::Provider
