#pragma once
// Every generated type the reliability tests walk: conversions in both directions,
// definitions and validation, for each.

#include <tuple>

#include <ruxa/packages/example_quotas.h>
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

using AllTypes = std::tuple<
    Std::AuthenticationScheme, Std::DynamicID, Std::LocalizableMessage, Std::NestedLocalizableMessage,
    Std::LocalizationParam, Errors::ArgumentLocations, Errors::FileLocations, Errors::TransientIndication,
    Errors::Error, Errors::NotFound, Errors::InvalidArgument, Errors::Unauthenticated, Errors::ResourceInaccessible,
    Errors::UnverifiedPeer, Intro::OperationSvc::DataDefinition, Intro::OperationSvc::Info, Intro::ProviderSvc::Info,
    Intro::ServiceSvc::Info, Intro::ServiceSvc::GetMethod::Input, Intro::OperationSvc::ListMethod::Input,
    Intro::OperationSvc::GetMethod::Input, Inter::InvocationRequest, Inter::InvocationResult,
    Inter::SecurityPrincipal, Act::ActivationManagerSvc::CancelMethod::Input, Quota::QuotaInfo,
    Quota::QuotaSvc::GetMethod::Input, Quota::QuotaSvc::ReserveMethod::Input, Quota::QuotaSvc::UpdateMethod::Input>;

// Calls `f.template operator()<T>()` for every type of the tuple.
template <class Tuple, class F>
void ForEachType(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f.template operator()<std::tuple_element_t<I, Tuple>>(), ...);
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>());
}

}  // namespace RuxaTest
