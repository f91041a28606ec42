#pragma once
// Every generated type the reliability tests walk: conversions in both directions,
// definitions and validation, for each.

#include <tuple>
#include <utility>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/metadata.h>
#include <ruxa/packages/metadata_authentication.h>
#include <ruxa/packages/metadata_cli.h>
#include <ruxa/packages/metadata_info.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/metadata_privilege.h>
#include <ruxa/packages/metadata_routing.h>
#include <ruxa/packages/std.h>
#include <ruxa/packages/std_activation.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_interposition.h>
#include <ruxa/packages/std_introspection.h>

namespace RuxaTest {

namespace Std = Com::Zelkor::Ruxa::Std;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
namespace Intro = Com::Zelkor::Ruxa::Std::Introspection;
namespace Inter = Com::Zelkor::Ruxa::Std::Interposition;
namespace Act = Com::Zelkor::Ruxa::Std::Activation;
namespace Quota = Com::Zelkor::Ruxa::Example::Quotas;
namespace Metadata = Com::Zelkor::Ruxa::Metadata;

template <class... Tuples>
using Concat = decltype(std::tuple_cat(std::declval<Tuples>()...));

// Every structure, error and operation input of every package.
using AllTypes =
    Concat<Std::PackageTypes, Errors::PackageTypes, Intro::PackageTypes, Inter::PackageTypes, Act::PackageTypes,
           Quota::PackageTypes, Metadata::PackageTypes, Metadata::Metamodel::PackageTypes,
           Metadata::Authentication::PackageTypes, Metadata::Privilege::PackageTypes, Metadata::Routing::PackageTypes,
           Metadata::Cli::PackageTypes, Com::Zelkor::Ruxa::PackageTypes>;

// Calls `f.template operator()<T>()` for every type of the tuple.
template <class Tuple, class F>
void ForEachType(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f.template operator()<std::tuple_element_t<I, Tuple>>(), ...);
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

}  // namespace RuxaTest
