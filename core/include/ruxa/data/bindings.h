#pragma once
// What every generated package binding includes: the whole shared machinery.

#include <array>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include <boost/optional.hpp>

#include <ruxa/core/adapters.h>
#include <ruxa/data/n2d.h>
#include <ruxa/data/n2v.h>
#include <ruxa/data/native.h>
#include <ruxa/data/release.h>
#include <ruxa/data/struct_info.h>
#include <ruxa/data/traits.h>
#include <ruxa/data/unions.h>
#include <ruxa/data/v2n.h>
#include <ruxa/data/validator.h>
#include <ruxa/format/export.h>
