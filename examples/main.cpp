// What the library does, end to end, as far as it goes today.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/metadata_info.h>

#include "output.h"
#include "provider.h"
#include <ruxa/std_bindings.h>

namespace Std = Com::Zelkor::Ruxa::Std;
namespace Quotas = Com::Zelkor::Ruxa::Example::Quotas;

namespace {

// A section's title, after a blank line from the one before.
void Section(char const* title) {
    // True until the first call has printed its title, then false for the rest of the run, so the
    // blank line separates sections and does not open the output.
    static bool first = true;
    std::cout << (first ? "" : "\n") << "== " << title << '\n';
    first = false;
}

using Output::PrintPacked;
using Output::PrintValue;
using Output::Words;

using Info = std::shared_ptr<Quotas::QuotaInfo const>;
namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;

// Shows what crosses the boundary in both directions.
class TracingInvoker final : public Ruxa::Stub::Invoker {
public:
    // Shares ownership of the invoker. main also hands the same invoker to a stub without this
    // wrapper, so traced and untraced calls reach the same provider.
    explicit TracingInvoker(std::shared_ptr<Ruxa::Core::InProcessInvoker> inner) : inner_(std::move(inner)) {}
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const& method, Ruxa::Data::ValuePtr const& input,
                std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::Core::AsyncApiResultCb const& callback) override {
        // Printed before the call is passed on. An in-process provider may answer before Invoke
        // returns, and the input would then appear below its own answer.
        PrintValue("  -> " + method->fullName() + ' ', input->ToString());
        // The callback is captured by copy because the lambda can run after this method has
        // returned, as with the slow reservation at the end of main. A captured reference would
        // dangle by then. The lambda may also run several times for one call, once for each
        // progress report and once for the result.
        inner_->Invoke(method, input, activation,
                       [callback](std::shared_ptr<Ruxa::Core::MethodResult const> const& result,
                                  Ruxa::Progress const& progress, Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
                           // A null result marks a progress report, so this test has to come
                           // first: the branches below dereference the result. A result with
                           // neither error nor output prints nothing here.
                           if (!result) {
                               std::cout << "  <- progress " << progress.first << '/' << progress.second << '\n';
                           } else if (result->error()) {
                               PrintValue("  <- ", result->error()->ToString());
                           } else if (result->output()) {
                               PrintValue("  <- ", result->output()->ToString());
                           }
                           // Runs in every case, whatever was printed above, so the client sees
                           // the same sequence of reports and results as without tracing. The
                           // continuation is moved on and must not be used here afterwards.
                           callback(result, progress, std::move(next));
                       });
    }

private:
    std::shared_ptr<Ruxa::Core::InProcessInvoker> inner_;
};

// The ids and texts of the messages an error carries.
void PrintReasons(Ruxa::Data::ErrorValue const& error) {
    // The list of messages may be null, in which case the error has no reasons to print.
    if (!error.messages()) return;
    for (auto const& message : error.messages()->values()) {
        // The cast is unchecked: each entry of the list has to be a structure or another compound
        // value, since its fields are read by name.
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*message).fields();
        // A field that is absent and a field whose value is null both give an empty string, so a
        // message lacking one of its parts still prints a line.
        auto text = [&](char const* name) {
            auto it = fields.find(name);
            return it == fields.end() || !it->second ? std::string() : it->second->ToString();
        };
        PrintPacked("    " + text("id") + ": ", Words(text("default_message")), " ", 6);
    }
}

// Builds the callback for calls whose outcome is just shown. T appears in no parameter, so the
// caller must name it, as in Print<Info>("Get(ada)"). The lambda keeps the bare pointer `what`,
// not a copy of the text, so pass a string literal: a call may finish long after the full
// expression that started it.
template <class T>
Ruxa::AsyncResult<T> Print(char const* what) {
    return typename Ruxa::AsyncResult<T>::Callback(
        [what](boost::optional<T> const& value, std::shared_ptr<Ruxa::Data::ErrorValue const> const& error,
               Ruxa::Progress const& progress) {
            // The order of the tests tells the three cases apart: an error means failure, a value
            // means success, and neither means a progress report. A progress report is not the end
            // of the call, so this callback can run again.
            if (error) {
                std::cout << "  client: " << what << " failed with " << error->name() << '\n';
                PrintReasons(*error);
            } else if (value) {
                std::cout << "  client: " << what << " succeeded\n";
            } else {
                std::cout << "  client: " << what << " progress " << progress.first << '/' << progress.second << '\n';
            }
        });
}

namespace Metamodel = Com::Zelkor::Ruxa::Metadata::Metamodel;

// Keeps a call's value, for the calls whose answer the example goes on with.
template <class T>
Ruxa::AsyncResult<T> Into(boost::optional<T>& out) {
    // Writes through a reference to the caller's variable, so that variable must still exist when
    // the answer arrives. The callers here read it right after the call, which relies on the call
    // being finished by then; do not use this for one that goes on running, such as the slow
    // reservation.
    return typename Ruxa::AsyncResult<T>::Callback([&out](auto const& value, auto const& error, auto const&) {
        // A failure or a progress report leaves `out` as it was. Callers start with an unset
        // optional and take "still unset" to mean that no answer came.
        if (value) out = value;
        if (error) std::cout << "  client: failed with " << error->name() << '\n';
    });
}

// A metamodel type in a few characters: "string", "list<quota_info>", "map<string, long>".
std::string TypeText(std::shared_ptr<Metamodel::Type const> const& type) {
    using Category = Metamodel::TypeEnumerations::Category;
    using Generic = Metamodel::GenericInstantiationEnumerations::GenericType;
    // Covers the nested types as well: a map whose value type is missing comes out as "map<string,
    // ?>" rather than ending in a null dereference.
    if (!type) return "?";
    switch (type->category()) {
        case Category::BUILTIN: {
            std::string name = type->builtinType() ? Ruxa::EnumToString(*type->builtinType()) : "?";
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which a plain char can hold.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            return name;
        }
        case Category::USER_DEFINED: {
            std::string const id = type->userDefinedType() ? type->userDefinedType()->resourceId() : "?";
            // Keeps what follows the last dot: "com.zelkor.ruxa.example.quotas.quota_info" becomes
            // "quota_info". With no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole
            // id, or the "?" from above, is kept.
            return id.substr(id.rfind('.') + 1);
        }
        case Category::GENERIC: {
            auto const& generic = type->genericInstantiation();
            if (!generic) return "?";
            // Each branch recurses into its element types, so nesting can go to any depth. The
            // default branch shows every generic type not named above it as a list, so a new kind
            // needs a case of its own here.
            switch (generic->genericType()) {
                case Generic::MAP:
                    return "map<" + TypeText(generic->mapKeyType()) + ", " + TypeText(generic->mapValueType()) + ">";
                case Generic::OPTIONAL: return "optional<" + TypeText(generic->elementType()) + ">";
                case Generic::SET: return "set<" + TypeText(generic->elementType()) + ">";
                default: return "list<" + TypeText(generic->elementType()) + ">";
            }
        }
        default: return "?";
    }
}

// An introspection data definition in a few characters: "long", "optional<string>",
// "structure com.zelkor.ruxa.example.quotas.quota_info".
std::string DefinitionText(Introspection::OperationSvc::DataDefinition const& definition) {
    using DataType = Introspection::OperationSvc::DataDefinitionEnumerations::DataType;
    std::string kind = Ruxa::EnumToString(definition.type());
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only optionals and lists recurse. Structures, references and errors are shown by name
    // without their fields, so a structure that refers to itself cannot make this run forever.
    switch (definition.type()) {
        case DataType::OPTIONAL:
        case DataType::LIST:
            return kind + '<' + (definition.elementDefinition() ? DefinitionText(*definition.elementDefinition()) : "?") +
                   '>';
        case DataType::STRUCTURE:
        case DataType::STRUCTURE_REF:
        case DataType::ERROR: return kind + ' ' + definition.name().value_or("?");
        default: return kind;
    }
}

// "name: type" of each parameter or field.
std::vector<std::string> FieldsText(std::list<std::shared_ptr<Metamodel::FieldInfo const>> const& fields) {
    std::vector<std::string> parts;
    // The fields keep the order of the list they came in, so an operation's parameters read in the
    // order the metadata gives them.
    for (auto const& f : fields) parts.push_back(f->name() + ": " + TypeText(f->type()));
    return parts;
}

// Adds a plain "s" unless n is 1: "0 services", "1 service", "2 services". The word passed in must
// therefore form its plural that way.
std::string Count(std::size_t n, std::string const& what) {
    return std::to_string(n) + ' ' + what + (n == 1 ? "" : "s");
}

// What a component is made of, down to each operation of its services.
void PrintComponent(Metamodel::ComponentData const& data) {
    // info() is dereferenced without a test, so the data passed in must have it. The reference
    // points into `data` and stays valid for the whole function.
    auto const& info = *data.info();
    PrintPacked("component \"" + info.name() + "\" (fingerprint " + data.fingerprint() + "): ", Words(info.documentation()),
                " ", 2);
    for (auto const& [id, package] : info.packages()) {
        std::cout << "  package " << id << ": " << Count(package->services().size(), "service") << ", "
                  << Count(package->structures().size(), "structure") << ", "
                  << Count(package->enumerations().size(), "enumeration") << '\n';
        for (auto const& [serviceId, service] : package->services()) {
            std::cout << "    service " << service->name();
            // Constants are looked up by name, and a service without this one simply gets no
            // "about" part on its line.
            auto const resourceType = service->constants_().find("RESOURCE_TYPE");
            if (resourceType != service->constants_().end())
                std::cout << ", about " << resourceType->second->value()->primitiveValue()->stringValue().value_or("?");
            std::cout << '\n';
            for (auto const& [name, operation] : service->operations()) {
                std::string errors;
                // The separator depends on whether anything was added yet. For the ids
                // "a.b.not_found" and "a.b.internal" the text becomes ", errors: not_found,
                // internal"; for an operation without errors it stays empty, and nothing follows
                // the result type.
                for (auto const& e : operation->errors())
                    errors += (errors.empty() ? ", errors: " : ", ") + e->structureId().substr(e->structureId().rfind('.') + 1);
                PrintPacked("      " + name + '(', FieldsText(operation->params()), ", ", 8,
                            ") -> " + TypeText(operation->output()->type()) + errors);
            }
        }
        for (auto const& [structureId, structure] : package->structures()) {
            bool const error = structure->type() == Metamodel::StructureInfoEnumerations::Type::ERROR;
            PrintPacked(std::string("    ") + (error ? "error " : "structure ") + structure->name() + " {",
                        FieldsText(structure->fields()), ", ", 6, "}");
        }
        for (auto const& [enumerationId, enumeration] : package->enumerations()) {
            std::cout << "    enumeration " << enumeration->name() << ':';
            // Counts every value, not just the printed ones, because the increment sits in the
            // loop's condition. With five values three are printed, `shown` ends at 5 and the line
            // closes with ", ... (5 values)". With exactly three it ends at 3 and there is no such
            // tail. Moving the increment into the body would break the count.
            std::size_t shown = 0;
            for (auto const& value : enumeration->values())
                if (shown++ < 3) std::cout << (shown == 1 ? " " : ", ") << value->value();
            std::cout << (shown > 3 ? ", ... (" + Count(shown, "value") + ")\n" : "\n");
        }
    }
}

// The whole metadata of the provider, and what a command-line client builds from it.
namespace Authentication = Com::Zelkor::Ruxa::Metadata::Authentication;
namespace Privilege = Com::Zelkor::Ruxa::Metadata::Privilege;
namespace Routing = Com::Zelkor::Ruxa::Metadata::Routing;
namespace Cli = Com::Zelkor::Ruxa::Metadata::Cli;
using Com::Zelkor::Ruxa::MetadataInfo;

// A component's metadata of one kind, from that kind's component service; unset when the
// service does not know the component.
template <class Svc, class Data>
auto PartOf(std::shared_ptr<Ruxa::Stub::AsyncApiStub> const& core, std::string const& componentId) {
    // The type is whatever Data's info() returns, without its reference and const so that it can
    // be assigned below. One template thus serves the authentication, privilege and routing
    // services, and the untouched variable is the "unset" answer.
    std::decay_t<decltype(std::declval<Data const&>().info())> part;
    auto service = Svc::AsyncServiceStub::GetInstance(core);
    boost::optional<std::list<std::string>> ids;
    service->List(nullptr, Into(ids));
    // Asking for the list first avoids a Get for an unknown component, whose error Into would
    // print in the middle of the output. A failed List leaves `ids` unset and ends here as well.
    if (!ids || std::find(ids->begin(), ids->end(), componentId) == ids->end()) return part;
    boost::optional<std::shared_ptr<Data const>> data;
    service->Get(componentId, nullptr, Into(data));
    // Two things can be missing: the answer itself when the call failed, and the object when the
    // returned pointer is null.
    if (data && *data) part = (*data)->info();
    return part;
}

// Every namespace and command the command and namespace services know.
Cli::ComponentInfo CommandLineOf(std::shared_ptr<Ruxa::Stub::AsyncApiStub> const& core) {
    auto commands = Cli::CommandSvc::AsyncServiceStub::GetInstance(core);
    auto namespaces = Cli::Namespace_Svc::AsyncServiceStub::GetInstance(core);
    Cli::ComponentInfo all;
    boost::optional<std::list<std::shared_ptr<Cli::Namespace_Svc::Identity const>>> spaceIds;
    namespaces->List(nullptr, Into(spaceIds));
    std::list<std::shared_ptr<Cli::Namespace_Svc::Info const>> spaces;
    // A failed List counts as an empty one, so the loop does not run. value_or returns the list by
    // value, and the range-based loop keeps that temporary alive until it ends.
    for (auto const& id : spaceIds.value_or(std::list<std::shared_ptr<Cli::Namespace_Svc::Identity const>>{})) {
        // Declared inside the loop so that it starts unset for each id. Declared outside, a failed
        // Get would leave the previous namespace in it, and that one would be added twice.
        boost::optional<std::shared_ptr<Cli::Namespace_Svc::Info const>> info;
        namespaces->Get(id, nullptr, Into(info));
        if (info) spaces.push_back(*info);
    }
    boost::optional<std::list<std::shared_ptr<Cli::CommandSvc::Identity const>>> commandIds;
    commands->List(boost::none, nullptr, Into(commandIds));
    std::list<std::shared_ptr<Cli::CommandSvc::Info const>> infos;
    for (auto const& id : commandIds.value_or(std::list<std::shared_ptr<Cli::CommandSvc::Identity const>>{})) {
        boost::optional<std::shared_ptr<Cli::CommandSvc::Info const>> info;
        commands->Get(id, nullptr, Into(info));
        // A command whose Get fails is left out, and the others are still collected. Into has
        // already printed the failure.
        if (info) infos.push_back(*info);
    }
    return Cli::ComponentInfo(spaces, infos);
}

// "quotas" for a top-level namespace, "quotas.admin" below it.
std::string PathOf(std::string const& path, std::string const& name) { return path.empty() ? name : path + '.' + name; }

// The part of the command-line metadata that calls a component's services: those commands, and
// the namespaces they are in. Unset when none does.
Ruxa::OptionalPtr<Cli::ComponentInfo const> CommandLineFor(Cli::ComponentInfo const& all, Metamodel::ComponentInfo const& component) {
    // Gathers the ids of the component's services over all its packages, so that each command can
    // be matched by one look-up instead of a walk through the packages.
    std::set<std::string> services;
    for (auto const& [packageId, package] : component.packages())
        for (auto const& [serviceId, service] : package->services()) services.insert(serviceId);
    std::list<std::shared_ptr<Cli::CommandSvc::Info const>> commands;
    std::set<std::string> paths;
    for (auto const& command : all.commands())
        if (services.count(command->serviceId())) {
            commands.push_back(command);
            // A command's path is the full path of the namespace it sits in. The set holds it
            // once, however many commands share it.
            paths.insert(command->identity()->path());
        }
    // Null, not an empty ComponentInfo: main and PrintCommandLine test the pointer to tell whether
    // a component has a command line at all.
    if (commands.empty()) return nullptr;
    std::list<std::shared_ptr<Cli::Namespace_Svc::Info const>> namespaces;
    // A namespace stores its parent's path and its own name apart, so the two are joined before
    // comparing: path "quotas" with name "admin" gives "quotas.admin", which is what its commands
    // carry. The parent "quotas" is included only if some command sits directly in it.
    for (auto const& space : all.namespaces())
        if (paths.count(PathOf(space->identity()->path(), space->identity()->name()))) namespaces.push_back(space);
    return std::make_shared<Cli::ComponentInfo const>(namespaces, commands);
}

// The schemes a call may authenticate with: the operation's own entry when it has one (an empty
// list: no authentication), otherwise its service's schemes, otherwise its package's.
std::string SchemesText(Authentication::ComponentInfo const& info, std::string const& serviceId, std::string const& operationId) {
    // The first package that holds the service decides, and the function returns from inside the
    // loop. Packages without it are passed over.
    for (auto const& [packageId, package] : info.packages()) {
        auto const service = package->services().find(serviceId);
        if (service == package->services().end()) continue;
        auto const& operations = service->second->operations();
        auto const operation = operations.find(operationId);
        // An operation's entry wins by being there, even when its list is empty, while a service's
        // list counts only when it has something in it. So an operation entry with no schemes
        // gives "none" although the package lists some, and an operation without an entry, in a
        // service with an empty list, gets the package's schemes.
        auto const& schemes = operation != operations.end()      ? operation->second->schemes()
                              : !service->second->schemes().empty() ? service->second->schemes()
                                                                     : package->schemes();
        if (schemes.empty()) return "none";
        std::string text;
        for (auto const& scheme : schemes) {
            // Several schemes are alternatives, hence "or": a scheme "a" with session manager "s"
            // and a scheme "b" without one give "a (a session of s), or b (sessionless)".
            text += (text.empty() ? "" : ", or ") + scheme->scheme() + " (" +
                    (scheme->sessionManager() ? "a session of " + *scheme->sessionManager() : std::string("sessionless")) +
                    ')';
        }
        return text;
    }
    return "not described";
}

// The package's privileges and the operation's, and those that parts of the input require.
std::string PrivilegesText(Privilege::ComponentInfo const& info, std::string const& serviceId, std::string const& operationId) {
    for (auto const& [packageId, package] : info.packages()) {
        auto const service = package->services().find(serviceId);
        if (service == package->services().end()) continue;
        // A copy, because the operation's privileges are appended to it and the metadata must stay
        // as it is. Unlike schemes, where one level replaces another, privileges add up.
        std::list<std::string> required = package->privileges();
        // Kept apart from the required ones because these apply only when the input sets the
        // property named. They follow after semicolons, as in "p; q to set spec.limit".
        std::string more;
        auto const& operations = service->second->operations();
        if (auto const operation = operations.find(operationId); operation != operations.end()) {
            required.insert(required.end(), operation->second->privileges().begin(), operation->second->privileges().end());
            for (auto const& path : operation->second->privilegeInfo())
                for (auto const& privilege : path->privileges()) more += "; " + privilege + " to set " + path->propertyPath();
        }
        std::string text;
        for (auto const& privilege : required) text += (text.empty() ? "" : ", ") + privilege;
        // The word "none" covers just the unconditional part, so an operation can read "none; q to
        // set spec.limit". The parentheses keep `more` at the end in both cases.
        return (text.empty() ? "none" : text) + more;
    }
    return "not described";
}

std::string RoutingText(Routing::ComponentInfo const& info, std::string const& serviceId, std::string const& operationId) {
    // Searches like SchemesText and PrivilegesText: the first package holding the service gives
    // the answer, and without one the result is "not described".
    for (auto const& [packageId, package] : info.packages()) {
        auto const service = package->services().find(serviceId);
        if (service == package->services().end()) continue;
        auto const operation = service->second->operations().find(operationId);
        // An operation's entry replaces the service's routing as a whole; the two are not merged.
        // Whichever is chosen is dereferenced at once, so its routingInfo must be set.
        auto const& routing = operation != service->second->operations().end() ? *operation->second->routingInfo()
                                                                                  : *service->second->routingInfo();
        // Without a path there is no input field to route by, so the strategy is shown instead.
        // Otherwise the path is also the key under which its id type is looked up, with "?" when
        // it has none.
        if (routing.routingPath().empty()) return "to any instance (" + routing.routingStrategy() + ")";
        auto const type = routing.idTypes().find(routing.routingPath());
        return "by " + routing.routingPath() + ", a " + (type == routing.idTypes().end() ? "?" : type->second);
    }
    return "not described";
}

// "--user, -u <string>", with brackets when it may be left out.
std::string OptionText(Cli::CommandSvc::OptionInfo const& option) {
    using GenericType = Cli::CommandSvc::GenericType;
    std::string text = "--" + option.longOption() + (option.shortOption() ? ", -" + *option.shortOption() : "") + " <" +
                       option.type() + '>';
    // The dots are added before the brackets, so an optional list reads "[--user, -u <string>...]"
    // and a required one "--user, -u <string>...". OPTIONAL_LIST has to be tested in both places,
    // since it is a list and optional at once.
    if (option.generic() == GenericType::LIST || option.generic() == GenericType::OPTIONAL_LIST) text += "...";
    bool const optional = option.generic() == GenericType::OPTIONAL || option.generic() == GenericType::OPTIONAL_LIST;
    return optional ? '[' + text + ']' : text;
}

// The commands of each component, as a command-line client would offer them.
void PrintCommandLine(MetadataInfo const& metadata) {
    for (auto const& [componentId, component] : metadata.metadata()) {
        // The cli part is unset for a component whose services no command calls, as CommandLineFor
        // returns null for it.
        if (!component->cli()) continue;
        for (auto const& space : component->cli()->namespaces()) {
            auto const path = PathOf(space->identity()->path(), space->identity()->name());
            std::cout << "namespace " << path << " (component \"" << componentId << "\"): " << space->description() << '\n';
            for (auto const& command : component->cli()->commands()) {
                // The paths must be equal, so a command is listed under its own namespace and not
                // again under a parent. As the outer loop goes over namespaces, a command whose
                // namespace is absent from the metadata is not printed.
                if (command->identity()->path() != path) continue;
                auto const& service = command->serviceId();
                auto const& operation = command->operationId();
                std::cout << "  " << path << ' ' << command->identity()->name() << ": " << command->description()
                          << "\n    calls " << service << ' ' << operation;
                if (command->formatter()) std::cout << ", shown as " << Ruxa::EnumToString(*command->formatter());
                for (auto const& output : command->outputFieldList()) {
                    std::string columns;
                    for (auto const& field : output->outputFields()) columns += (columns.empty() ? "" : " | ") + field->displayName();
                    std::cout << " (" << columns << ')';
                }
                std::cout << '\n';
                for (auto const& option : command->options())
                    std::cout << "    " << OptionText(*option) << "  " << option->description() << '\n';
                // Each of the three kinds of metadata is optional and is tested on its own before
                // it is dereferenced. A missing one drops its line; "not described" instead means
                // that the kind is there but does not mention the service.
                if (component->authentication())
                    PrintPacked("    authentication: ", Words(SchemesText(*component->authentication(), service, operation)),
                                " ", 6);
                if (component->privilege())
                    PrintPacked("    privileges: ", Words(PrivilegesText(*component->privilege(), service, operation)), " ", 6);
                if (component->routing())
                    std::cout << "    routed " << RoutingText(*component->routing(), service, operation) << '\n';
            }
        }
    }
}

}  // namespace

// The sections run in order and share state: later ones reuse `value`, `problems`, `ec`, the
// client and the two stubs made on the way. Conversions that are meant to succeed report into
// `problems`, and the exit status at the end depends on it, so an added section has to choose its
// message list with care.
int main() {
    Section("Positional formatting: Ruxa::Format, the placeholder syntax of the library's own catalogue texts");
    std::cout << "{N} takes the N-th argument, counting from 1, so the text may use them in any order\n"
              << "(a bundle's pattern counts from 0, as its {0}, {1} ... show):\n"
              << "  Format(\"{2}, {1}!\", \"world\", \"Hello\")  ->  " << Ruxa::Format("{2}, {1}!", std::string("world"), "Hello")
              << '\n';
    // For 255 these four give a width of five on the right, "[  255]", the same on the left, "[255
    // ]", padded with zeros, "[00255]", and hexadecimal, "[ff]".
    std::cout << "After a colon comes a printf-style format, not std::format's: a width, - to align left, 0 to pad, x for hex:\n"
              << "  Format(\"[{1:5}] [{1:-5}] [{1:05}] [{1:x}]\", 255)  ->  "
              << Ruxa::Format("[{1:5}] [{1:-5}] [{1:05}] [{1:x}]", 255) << '\n';

    Section("Messages: what a conversion and an input check report, and the error value that carries them");
    auto const printMessages = [](std::list<Ruxa::BaseMessage> const& messages) {
        for (auto const& m : messages) PrintPacked("  " + m.id + ": ", Words(m.text), " ", 4);
    };
    std::cout << "Reading a QuotaInfo from a value that is the text \"not a structure\":\n";
    // A list of its own, not `problems`, because this conversion is meant to fail and must not
    // turn the exit status into 1. The same goes for `refused` below.
    std::list<Ruxa::BaseMessage> badCast;
    Quotas::QuotaInfo notRead;
    Ruxa::Data::ValueToNativeAdapter::Adapt(Ruxa::Data::StringValue::GetInstance("not a structure"), &notRead, badCast);
    printMessages(badCast);
    // What a provider does with every input it receives: an undeclared optional field that is
    // set refuses it, and the message names the operation.
    std::cout << "Checking an input of QuotaSvc::Get that carries an undeclared optional field, as a provider does:\n";
    Quotas::QuotaSvc::GetMethod::Input getInput;
    getInput.user = "ada";
    getInput.unknownFields = Ruxa::Data::StructValue::GetInstance("unknownFields");
    getInput.unknownFields->SetField(
        "zone", Ruxa::Data::OptionalValue::GetInstance(Ruxa::Data::StringValue::GetInstance("eu-1")));
    std::list<Ruxa::BaseMessage> refused;
    // The returned verdict is dropped on purpose of the demonstration: what counts here are the
    // messages left in `refused`, which are printed and then put into the error value.
    Ruxa::Data::Validator::isValid(getInput, Ruxa::Data::Validator::EXTRA_FIELDS, refused);
    printMessages(refused);
    std::cout << "The provider answers with a standard error that holds those messages; on the wire:\n";
    PrintValue("  ", Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", refused)->ToString());

    Section("A std value converted both ways");
    Std::DynamicID id("com.zelkor.ruxa.package", "com.zelkor.ruxa.std");
    Ruxa::Data::ValuePtr value;
    // Collects the messages of the conversions that should work, here and in later sections.
    // Nothing clears it, so one failure anywhere shows in the exit status.
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(id, &value, problems);
    std::cout << "to value:   " << value->ToString() << '\n';
    // A newer peer adds a field this side does not declare: it is kept, not lost.
    auto received = std::static_pointer_cast<Ruxa::Data::StructValue const>(value);
    // The value received is const, so the newer peer's version is built as a second structure with
    // the same name and fields, plus the extra one.
    auto newer = Ruxa::Data::StructValue::GetInstance(received->name());
    for (auto const& [name, field] : received->fields()) newer->SetField(name, field);
    newer->SetField("zone", Ruxa::Data::StringValue::GetInstance("eu-1"));
    Std::DynamicID back;
    Ruxa::Data::ValueToNativeAdapter::Adapt(newer, &back, problems);
    // unknownFields is dereferenced directly, which relies on the conversion above having put
    // "zone" there.
    std::cout << "to native:  type=" << back.type() << " id=" << back.id()
              << " unknown fields=" << back.unknownFields->ToString() << '\n';
    Ruxa::Data::ValuePtr again;
    Ruxa::Data::NativeToValueAdapter::Adapt(back, &again, problems);
    std::cout << "and back:   " << again->ToString() << '\n';
    Ruxa::Data::DefinitionPtr definition;
    // The definition is derived from the type alone, so it is named as the template argument and
    // no DynamicID object is passed.
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<Std::DynamicID>(&definition);
    std::cout << "definition: " << definition->ToString() << '\n';

    Section("Default locale settings");
    Ruxa::L10n::LocaleSpec locale;
    std::cout << "message locale: " << locale.messageLocale.tags().front()
              << ", format locale: " << locale.formatLocale.tags().front() << ", time zone: " << locale.timezone.name()
              << '\n';

    Section("A localized message");
    Ruxa::L10n::RegisterBundle("en", {{"example.quota", "{user} has used {used} of {quota} GB (as of {when})"}});
    Ruxa::L10n::RegisterBundle("fr", {{"example.quota", "{user} a utilisé {used} sur {quota} Go (au {when})"}});
    Ruxa::NamedMessageBuilder builder("example.quota");
    builder.put("user", "Ada").put("used", 7.5, 1).put("quota", int64_t{10});
    builder.put("when", Ruxa::DateTime(2026, 12, 27, 9, 30), Ruxa::L10n::DateTimeFormat::MED_DATE);
    auto french = std::make_shared<Ruxa::L10n::LocaleSpec>();
    // Passed both to the parsing of the language preference and to the formatting, and read at the
    // end of main, where a code still set makes the exit status 1.
    std::error_code ec;
    // Bundles are registered for "en" and "fr" but not for "fr-CA", so a French text here depends
    // on falling back from the regional tag to the plain language.
    french->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference("fr-CA, en", ec);
    Ruxa::L10n::RequestLocalizer request{std::make_shared<Ruxa::L10n::Localizer const>(), french};
    auto message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, ec);
    std::cout << "default:   " << message->defaultMessage() << '\n';
    std::cout << "localized: " << message->localized().value_or("(none)") << '\n';
    Ruxa::Data::NativeToValueAdapter::Adapt(*message, &value, problems, request);
    PrintValue("on the wire: ", value->ToString());

    Section("A client calls a provider, in process");
    // Held by shared pointer because the tracing wrapper and the quiet stub both use it. The
    // provider is bound before the first client call, as there is nothing to answer one until
    // then.
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    Example::BindExampleProvider(*invoker, "example-provider");
    auto core = Ruxa::Stub::AsyncApiStub::GetInstance(std::make_shared<TracingInvoker>(invoker));
    auto client = Quotas::QuotaSvc::AsyncServiceStub::GetInstance(core);

    std::cout << "A successful call:\n";
    client->Get("ada", nullptr, Print<Info>("Get(ada)"));
    std::cout << "Progress reports before the result:\n";
    client->List(nullptr, Print<std::list<std::string>>("List"));
    std::cout << "A call answered with a standard error:\n";
    client->Get("nobody", nullptr, Print<Info>("Get(nobody)"));
    std::cout << "A call whose input fails to convert (a required structure is missing), never sent:\n";
    // The tracer shows no "->" line for this call: the input fails to convert on the client's
    // side, and the invoker is not reached.
    client->Update(nullptr, nullptr, Print<Info>("Update(null)"));

    Section("What the provider offers, asked through its introspection services");
    // Goes straight to the invoker, without the tracer. The sections that follow make many calls,
    // and their inputs and answers would bury the text they print.
    auto quiet = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    auto providers = Introspection::ProviderSvc::AsyncServiceStub::GetInstance(quiet);
    auto services = Introspection::ServiceSvc::AsyncServiceStub::GetInstance(quiet);
    auto operations = Introspection::OperationSvc::AsyncServiceStub::GetInstance(quiet);
    providers->Get(nullptr, Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>>::Callback(
                                [](auto const& info, auto const&, auto const&) {
                                    if (info) std::cout << "provider " << (*info)->id() << ", checksum " << (*info)->checksum() << '\n';
                                }));
    // Filled through the callback's reference capture and read by the loop below, so it relies on
    // List having answered by the time the call returns. If List fails, the set stays empty and no
    // service is shown.
    std::set<std::string> offered;
    services->List(nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback([&](auto const& ids, auto const&, auto const&) {
        if (ids) offered = *ids;
    }));
    std::cout << "Its services, each with its operations:\n";
    for (auto const& service : offered) {
        // A fresh set for every service: when the List for one fails, it shows "(none)" instead of
        // the operations of the service before it.
        std::set<std::string> names;
        operations->List(service, nullptr,
                         Ruxa::AsyncResult<std::set<std::string>>::Callback([&](auto const& ids, auto const&, auto const&) {
                             if (ids) names = *ids;
                         }));
        PrintPacked("  " + service + ": " + (names.empty() ? "(none)" : ""), {names.begin(), names.end()}, ", ", 4);
    }
    operations->Get("com.zelkor.ruxa.example.quotas.quota", "reserve", nullptr,
                    Ruxa::AsyncResult<std::shared_ptr<Introspection::OperationSvc::Info const>>::Callback(
                        [](auto const& info, auto const& error, auto const&) {
                            if (!info) {
                                std::cout << "operation info failed: " << (error ? error->name() : "?") << '\n';
                                return;
                            }
                            auto const& input = *(*info)->inputDefinition();
                            std::cout << "reserve's input, as the introspection service describes it: "
                                      << DefinitionText(input) << ", with the fields\n";
                            // The fields are optional in a definition. The empty map stands in
                            // when they are unset, so the loop prints nothing and needs no
                            // separate test.
                            for (auto const& [name, field] : input.fields().value_or(
                                     std::map<std::string, std::shared_ptr<Introspection::OperationSvc::DataDefinition const>>{}))
                                std::cout << "  " << name << ": " << DefinitionText(*field) << '\n';
                            Ruxa::Data::ValuePtr wire;
                            // This conversion serves only to measure the size of the description,
                            // so its messages are kept out of `problems` and do not affect the
                            // exit status.
                            std::list<Ruxa::BaseMessage> ignored;
                            Ruxa::Data::NativeToValueAdapter::Adapt((*info)->inputDefinition(), &wire, ignored);
                            std::cout << "  (that description crossed the wire as a value of " << wire->ToString().size()
                                      << " characters)\n";
                            std::cout << "reserve's output: " << DefinitionText(*(*info)->outputDefinition()) << ", "
                                      << (*info)->errorDefinitions().size() << " declared errors\n";
                        }));

    Section("The provider describes itself through the metamodel services");
    auto components = Metamodel::ComponentSvc::AsyncServiceStub::GetInstance(quiet);
    // Also read by the section on the whole metadata further down, which goes through the same ids
    // again.
    boost::optional<std::list<std::string>> componentIds;
    components->List(nullptr, Into(componentIds));
    std::vector<std::string> quotedIds;
    for (auto const& componentId : componentIds.value_or(std::list<std::string>{})) quotedIds.push_back('"' + componentId + '"');
    PrintPacked("The component service lists " + Count(quotedIds.size(), "component") + ", by id: ", quotedIds, ", ", 2);
    for (auto const& componentId : componentIds.value_or(std::list<std::string>{})) {
        boost::optional<std::shared_ptr<Metamodel::ComponentData const>> data;
        components->Get(componentId, nullptr, Into(data));
        if (!data || !*data) continue;
        // One component is printed in full as the example; the others are summed up in a line of
        // counts to keep the output short.
        if (componentId == "example") {
            PrintComponent(**data);
            continue;
        }
        std::size_t serviceCount = 0;
        std::size_t structureCount = 0;
        for (auto const& [packageId, package] : (*data)->info()->packages()) {
            serviceCount += package->services().size();
            structureCount += package->structures().size();
        }
        std::cout << "component \"" << componentId << "\": " << Count((*data)->info()->packages().size(), "package")
                  << ", " << Count(serviceCount, "service") << ", " << Count(structureCount, "structure") << '\n';
    }
    std::cout << "Resource types, and the structures that model them:\n";
    boost::optional<std::set<std::string>> resourceTypes;
    Metamodel::ResourceSvc::AsyncServiceStub::GetInstance(quiet)->List(nullptr, Into(resourceTypes));
    auto models = Metamodel::Resource::ModelSvc::AsyncServiceStub::GetInstance(quiet);
    for (auto const& type : resourceTypes.value_or(std::set<std::string>{})) {
        boost::optional<std::set<std::string>> structures;
        models->List(type, nullptr, Into(structures));
        // A failed List and an empty answer both become an empty set and print as "(none)". In the
        // first case Into has already printed the error above that line.
        auto const names = structures.value_or(std::set<std::string>{});
        PrintPacked("  " + type + ':' + (names.empty() ? " (none)" : " "), {names.begin(), names.end()}, ", ", 4);
    }

    Section("The provider's whole metadata, and what a command-line client builds from it");
    // Every component has its metamodel description; the other kinds come from their own
    // services, where the provider has them.
    auto const commandLine = CommandLineOf(quiet);
    std::map<std::string, std::shared_ptr<Com::Zelkor::Ruxa::ComponentInfo const>> parts;
    for (auto const& componentId : componentIds.value_or(std::list<std::string>{})) {
        boost::optional<std::shared_ptr<Metamodel::ComponentData const>> data;
        components->Get(componentId, nullptr, Into(data));
        if (!data || !*data) continue;
        // Starts from the metamodel part, and the setters below add the other kinds. A kind the
        // provider does not describe for this component comes back unset and is missing from the
        // printed line.
        Com::Zelkor::Ruxa::ComponentInfo component((*data)->info());
        component.cli(CommandLineFor(commandLine, *(*data)->info()))
            .authentication(PartOf<Authentication::ComponentSvc, Authentication::ComponentData>(quiet, componentId))
            .privilege(PartOf<Privilege::ComponentSvc, Privilege::ComponentData>(quiet, componentId))
            .routing(PartOf<Routing::ComponentSvc, Routing::ComponentData>(quiet, componentId));
        std::cout << "component \"" << componentId << "\": metamodel" << (component.cli() ? ", cli" : "")
                  << (component.authentication() ? ", authentication" : "") << (component.privilege() ? ", privilege" : "")
                  << (component.routing() ? ", routing" : "") << '\n';
        parts[componentId] = std::make_shared<Com::Zelkor::Ruxa::ComponentInfo const>(component);
    }
    MetadataInfo const metadata("1.0", parts);
    std::list<Ruxa::BaseMessage> invalid;
    // The verdict is printed and has no influence on the exit status, and its messages go to a
    // list of their own.
    bool const valid = Ruxa::Data::Validator::isValid(metadata, Ruxa::Data::Validator::DEFAULT, invalid);
    std::cout << "Validator::isValid of the whole MetadataInfo: " << (valid ? "yes" : "no") << '\n';
    // What a provider sends a client whole: it must come back as it went.
    Ruxa::Data::ValuePtr sent;
    // Metadata goes to a value, to a native object and to a value again. Comparing the two values
    // rather than the two objects needs no equality operator on MetadataInfo: a field lost on the
    // way would make the texts differ.
    Ruxa::Data::NativeToValueAdapter::Adapt(metadata, &sent, problems);
    MetadataInfo readBack;
    Ruxa::Data::ValueToNativeAdapter::Adapt(sent, &readBack, problems);
    Ruxa::Data::ValuePtr resent;
    Ruxa::Data::NativeToValueAdapter::Adapt(readBack, &resent, problems);
    // The pointers are tested first because a conversion that fails may leave one null. The result
    // is printed but does not change the exit status.
    bool const same = sent && resent && sent->ToString() == resent->ToString();
    std::cout << "as a value: " << (sent ? sent->ToString().size() : 0) << " characters; read back, version "
              << readBack.version() << ", " << Count(readBack.metadata().size(), "component") << ", and "
              << (same ? "converted again to the same value" : "converted again to a DIFFERENT value") << '\n';
    std::cout << "The commands, from the metadata read back:\n";
    // Prints the copy read back, not the original, so the commands shown have been through both
    // conversions.
    PrintCommandLine(readBack);

    Section("Metadata sources: an incomplete one refused, a complete one created and deleted");
    using Spec = Metamodel::SourceSvc::CreateSpec;
    using SourceType = Com::Zelkor::Ruxa::Metadata::SourceType;
    auto sources = Metamodel::SourceSvc::AsyncServiceStub::GetInstance(quiet);
    auto withoutPath = std::make_shared<Spec const>("Local models", SourceType::FILE);
    std::cout << "A file source without its path is refused by the input check, before the implementation runs:\n";
    sources->Create("models", withoutPath, nullptr, Print<Ruxa::Void>("Create(models)"));
    // A newer peer may send fields this side does not declare. They end the input check (it
    // cannot judge what it does not know), so the implementation checks the `spec` itself.
    std::cout << "The same from a newer peer with a field of its own passes the input check, and the\n"
                 "implementation refuses it:\n";
    // The input is filled by hand because the stub's Create takes the declared parameters and
    // leaves no place for an unknown field. CallOperation below accepts the whole input and names
    // the service and operation as text.
    Metamodel::SourceSvc::CreateMethod::Input fromPeer;
    fromPeer.source_id = "models";
    fromPeer.spec = withoutPath;
    fromPeer.unknownFields = Ruxa::Data::StructValue::GetInstance("unknownFields");
    fromPeer.unknownFields->SetField("checksum", Ruxa::Data::StringValue::GetInstance("sha-256:0f3a"));
    // Converted here just to show what is sent; CallOperation is given the native input, not this
    // value.
    Ruxa::Data::NativeToValueAdapter::Adapt(fromPeer, &value, problems);
    PrintValue("  sent: ", value->ToString());
    Ruxa::Stub::CallOperation(quiet, "com.zelkor.ruxa.metadata.metamodel.source", "create", fromPeer, nullptr,
                              Print<Ruxa::Void>("Create(models), from the newer peer"));
    std::cout << "With its path:\n";
    auto withPath = std::make_shared<Spec const>(
        Spec("Local models", SourceType::FILE).filepath(std::string("/etc/models.toml")));
    // The id "models" is free to use here because both attempts above were refused.
    sources->Create("models", withPath, nullptr, Print<Ruxa::Void>("Create(models)"));
    boost::optional<std::string> fingerprint;
    // Asked between Create and Delete, so that the new source is among those the fingerprint
    // covers.
    sources->Fingerprint(boost::none, nullptr, Into(fingerprint));
    std::cout << "  fingerprint of all sources: " << fingerprint.value_or("?") << '\n';
    sources->Delete("models", nullptr, Print<Ruxa::Void>("Delete(models)"));
    // The source is gone by now; the call shows how the service answers for an id it no longer
    // has.
    sources->Delete("models", nullptr, Print<Ruxa::Void>("Delete(models) again"));

    Section("Cancelling a running call through the activation service");
    // The other calls pass null here. This one needs an activation of its own because its id is
    // the handle by which the call is cancelled later.
    auto activation = Ruxa::Core::AsyncActivation::GetInstance();
    // Returns while the reservation is still running, so its Print callback fires later, apart
    // from the one given to Cancel below.
    client->Reserve("ada", 5, std::string("slow"), activation, Print<Ruxa::Void>("Reserve(slow)"));
    std::cout << "  (the reservation is still running; cancelling " << activation->id() << ")\n";
    // Built on `core`, so the cancellation is traced, and on the same invoker as the running call,
    // which is where the activation is known.
    auto manager = Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(core);
    manager->Cancel(activation->id(), nullptr, Print<Ruxa::Void>("Cancel"));
    manager->Cancel("no-such-call", nullptr, Print<Ruxa::Void>("Cancel(no-such-call)"));
    // Covers the conversions meant to succeed and the localization. The failures provoked on
    // purpose went to other lists or to callbacks, so they leave the status at 0.
    return problems.empty() && !ec ? 0 : 1;
}
