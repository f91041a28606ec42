// A plugin for the loading tests: it parses enumeration names and converts enumeration values
// both ways, as a plugin built on the bindings would, and hands its values to the program that
// loaded it, which may keep them after unloading it. It also answers a result object of the
// program's, which the program may go on using after unloading it.
#include <list>
#include <map>
#include <string>

#include <boost/optional.hpp>

#include <ruxa/packages/metadata.h>
#include <ruxa/services/async_result.h>

namespace {
using SourceType = Com::Zelkor::Ruxa::Metadata::SourceType;
}  // namespace

// Fills values[0] with the value of the list [REMOTE, FILE], values[1] with that of a set
// optional FILE and values[2] with that of the map {f: FILE}; true when all three convert and
// the list converts back to what it was made from.
extern "C" __attribute__((visibility("default"))) bool RuxaTestPluginConvert(Ruxa::Data::ValuePtr* values) {
    using Ruxa::Data::N2V;
    std::list<SourceType> const types{Ruxa::EnumFromString<SourceType>("REMOTE"),
                                      Ruxa::EnumFromString<SourceType>("FILE")};
    boost::optional<SourceType> const file = Ruxa::EnumFromString<SourceType>("FILE");
    std::map<std::string, SourceType> const named{{"f", SourceType::FILE}};
    std::list<Ruxa::BaseMessage> messages;
    std::list<SourceType> back;
    return N2V::Adapt(types, &values[0], messages) && N2V::Adapt(file, &values[1], messages) &&
           N2V::Adapt(named, &values[2], messages) && Ruxa::Data::V2N::Adapt(values[0], &back, messages) &&
           back == types;
}

// Answers the program's result object with 7.
extern "C" __attribute__((visibility("default"))) void RuxaTestPluginAnswer(Ruxa::AsyncResult<int64_t> const& result) {
    result(int64_t{7});
}
