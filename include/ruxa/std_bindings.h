#pragma once
// Everything ruxa-std-bindings offers, in one include.

#include <ruxa/core/adapters.h>
#include <ruxa/core/catalogue.h>
#include <ruxa/core/definitions.h>
#include <ruxa/core/l10n.h>
#include <ruxa/core/shared.h>
#include <ruxa/core/types.h>
#include <ruxa/core/values.h>
#include <ruxa/data/bindings.h>
#include <ruxa/format/format.h>
#include <ruxa/format/message.h>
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
#include <ruxa/services/bindings.h>
#include <ruxa/data/localizable.h>
#include <ruxa/core/activation.h>
