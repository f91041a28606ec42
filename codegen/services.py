"""Emits a package's services: descriptors, interfaces, stubs and binders."""

from __future__ import annotations

import textwrap

import emit as E
import schema as S
from emit import ACTIVATION, API


def result_type(op: S.Operation) -> str:
    return f"::Ruxa::AsyncResult<{op.result_cpp(op.service.package)}>"


def params(op: S.Operation) -> str:
    local = op.service.package
    items = [f"{f.local_cpp(local)} const& {f.accessor}" for f in op.params]
    items += [ACTIVATION, f"{result_type(op)} const& result"]
    return ", ".join(items)


def member_pointer(op: S.Operation) -> str:
    local = op.service.package
    types = [f"{f.local_cpp(local)} const&" for f in op.params]
    types += ["std::shared_ptr<::Ruxa::Core::AsyncActivation> const&", f"{result_type(op)} const&"]
    return f"void (AsyncServiceInterface::*method)({', '.join(types)})"


def input_type(op: S.Operation) -> str:
    return f"{op.method_class}::Input" if op.input else "::Ruxa::OperationInput"


def declared_errors(op: S.Operation) -> str:
    """The comment that names an operation's declared errors, each as the package's own code would
    write its class, so that a reader of the installed header need not look for the schema."""
    if not op.errors:
        return "Declares no errors."
    own = op.service.package.namespace.split("::")
    names = []
    for err in op.errors:
        parts = err.cpp_name.removeprefix("::").split("::")
        common = 0
        while common < min(len(own), len(parts) - 1) and own[common] == parts[common]:
            common += 1
        names.append("::".join(parts[common:]))
    return f"Declares the error{'s' if len(names) > 1 else ''} {', '.join(names)}."


def service_shell(w, sv: S.Service):
    p = sv.package
    # A service named with a namespace path (Resource::ModelSvc) is declared inside it.
    *path, short = sv.name.split("::")
    w()
    if path:
        w(f"namespace {'::'.join(path)} {{")
    w(f"// Service \"{sv.identifier}\".")
    w(f"class {API} {short} {{")
    w("public:")
    if sv.constants:
        E.constants_struct(w, sv.constants)
    for s in p.structures:
        if s.scope == sv.name:
            w(f"    class {s.name};")
    E.enumerations_in(w, p, sv.name, "    ")
    for op in sv.operations:
        w(f"    class {op.method_class};")
    w("    class AsyncServiceInterface;")
    w("    class AsyncServiceStub;")
    w("    class AsyncServiceBinder;")
    w("    class AsyncServiceBinderHelper;")
    w("};")
    if path:
        w(f"}}  // namespace {'::'.join(path)}")


def service_classes(w, sv: S.Service):
    n = sv.name
    for op in sv.operations:
        w()
        w(f"// The operation \"{op.wire}\" of {n}.")
        w(f"class {API} {n}::{op.method_class} {{")
        w("public:")
        if op.input:
            w("    struct Input;")
        w("    static std::string methodName();")
        w("    static ::Ruxa::Data::DefinitionPtr inputDef();")
        w("    static ::Ruxa::Data::DefinitionPtr outputDef();")
        w("    static std::list<::Ruxa::Data::DefinitionPtr> errorDefs();")
        w("};")
        if op.input:
            w()
            E.input_struct(w, op.input)
    w()
    w(f"// What clients call and providers implement. The arguments an operation receives are valid only")
    w(f"// during the call: an implementation that answers later copies what it needs.")
    w(f"class {API} {n}::AsyncServiceInterface {{")
    w("public:")
    for op in sv.operations:
        for line in textwrap.wrap(op.doc, 100):
            w(f"    // {line}")
        for line in textwrap.wrap(declared_errors(op), 100):
            w(f"    // {line}")
        w(f"    virtual void {op.name}({params(op)}) = 0;")
    w("    virtual ~AsyncServiceInterface();")
    w("};")
    w()
    w(f"// Calls {n} through the core runtime. An input that does not convert is answered at once with")
    w(f"// \"com.zelkor.ruxa.std.errors.invalid_argument\" through the caller's own result object, which is then")
    w(f"// spent: reporting on it again ends the process.")
    w(f"class {API} {n}::AsyncServiceStub : public AsyncServiceInterface {{")
    w("public:")
    w("    static std::shared_ptr<AsyncServiceStub> GetInstance(std::shared_ptr<::Ruxa::Stub::AsyncApiStub> const& stub);")
    w("    explicit AsyncServiceStub(std::shared_ptr<::Ruxa::Stub::AsyncApiStub> const& stub) : stub_(stub) {}")
    w("    AsyncServiceStub(AsyncServiceStub const&) = default;")
    w("    AsyncServiceStub(AsyncServiceStub&&) = default;")
    w("    AsyncServiceStub& operator=(AsyncServiceStub const&) = default;")
    w("    AsyncServiceStub& operator=(AsyncServiceStub&&) = default;")
    w("    std::shared_ptr<::Ruxa::Stub::AsyncApiStub const> apiStub() const { return stub_; }")
    for op in sv.operations:
        w(f"    void {op.name}({params(op)}) override;")
    w("    ~AsyncServiceStub() override;")
    w()
    w("private:")
    w("    std::shared_ptr<::Ruxa::Stub::AsyncApiStub> stub_;")
    w("};")
    w()
    w(f"// Publishes an implementation of {n} to the core runtime.")
    w(f"class {API} {n}::AsyncServiceBinder {{")
    w("public:")
    w("    static std::shared_ptr<::Ruxa::Provider::AsyncApiInterface> BindImplementation(")
    w("        std::shared_ptr<AsyncServiceInterface> const& implementation);")
    w("    static std::shared_ptr<::Ruxa::Provider::AsyncApiInterface> BindImplementation(")
    w("        std::shared_ptr<AsyncServiceInterface> const& implementation,")
    w("        std::shared_ptr<::Ruxa::L10n::Localizer> const& localizer);")
    w("};")
    w()
    w(f"class {API} {n}::AsyncServiceBinderHelper {{")
    w("public:")
    for op in sv.operations:
        w(f"    struct {API} {op.name}MethodBuilder {{")
        w(f"        std::shared_ptr<::Ruxa::Provider::AsyncApiMethodSignal> operator()(")
        w(f"            {member_pointer(op)},")
        w("            std::shared_ptr<AsyncServiceInterface> const& implementation,")
        w("            std::shared_ptr<::Ruxa::L10n::Localizer> const& localizer) const;")
        w("    };")
    w("};")


def operation_table(w, sv: S.Service):
    """`Ruxa::Provider::Operations<Svc>`: the service's operations in slot order, each with the
    native types of its input, result and declared errors, for code that must know more of them
    than their definitions keep (the order of the parameters, sets, enumerations)."""
    n = sv.cpp_name
    items = []
    for op in sv.operations:
        m = f"{n}::{op.method_class}"
        types = [m, op.input.cpp_name if op.input else "::Ruxa::OperationInput", op.result_cpp()]
        items.append(f"Operation<{', '.join(types + [e.cpp_name for e in op.errors])}>")
    w()
    w("template <>")
    w(f"struct Operations<{n}> {{")
    if not items:
        w("    using Methods = std::tuple<>;")
    else:
        w("    using Methods = std::tuple<")
        for i, item in enumerate(items):
            w(f"        {item}{',' if i + 1 < len(items) else '>;'}")
    w("};")


def service_source(w, sv: S.Service):
    p = sv.package
    n = sv.name
    w()
    w(f"namespace {p.namespace} {{")
    for name, value in sv.constants.items():
        w(f"char const* const {n}::Constants::{name} = \"{value}\";")
    for op in sv.operations:
        m = f"{n}::{op.method_class}"
        w()
        w(f"std::string {m}::methodName() {{ return \"{op.wire}\"; }}")
        w(f"::Ruxa::Data::DefinitionPtr {m}::inputDef() {{")
        w("    ::Ruxa::Data::DefinitionPtr definition;")
        w(f"    ::Ruxa::Data::NativeToDefinitionAdapter::Adapt<{input_type(op)}>(&definition);")
        w("    return definition;")
        w("}")
        w(f"::Ruxa::Data::DefinitionPtr {m}::outputDef() {{")
        w("    ::Ruxa::Data::DefinitionPtr definition;")
        w(f"    ::Ruxa::Data::NativeToDefinitionAdapter::Adapt<{op.result_cpp(p)}>(&definition);")
        w("    return definition;")
        w("}")
        w(f"std::list<::Ruxa::Data::DefinitionPtr> {m}::errorDefs() {{")
        w("    std::list<::Ruxa::Data::DefinitionPtr> definitions;")
        for err in op.errors:
            w("    definitions.emplace_back();")
            w(f"    ::Ruxa::Data::NativeToDefinitionAdapter::Adapt<{err.cpp_name}>(&definitions.back());")
        w("    return definitions;")
        w("}")
    w()
    w(f"{n}::AsyncServiceInterface::~AsyncServiceInterface() = default;")
    w(f"{n}::AsyncServiceStub::~AsyncServiceStub() = default;")
    w()
    w(f"std::shared_ptr<{n}::AsyncServiceStub> {n}::AsyncServiceStub::GetInstance(")
    w("    std::shared_ptr<::Ruxa::Stub::AsyncApiStub> const& stub) {")
    w("    return std::make_shared<AsyncServiceStub>(stub);")
    w("}")
    for op in sv.operations:
        w()
        w(f"void {n}::AsyncServiceStub::{op.name}({params(op)}) {{")
        if op.input:
            w(f"    {op.method_class}::Input input;")
            for f in op.params:
                w(f"    input.{f.member} = {f.accessor};")
        else:
            w("    ::Ruxa::OperationInput input;")
        w(f"    ::Ruxa::Stub::CallOperation(stub_, \"{sv.identifier}\", {op.method_class}::methodName(), input, activation,")
        w("                                result);")
        w("}")
    w()
    w(f"std::shared_ptr<::Ruxa::Provider::AsyncApiInterface> {n}::AsyncServiceBinder::BindImplementation(")
    w("    std::shared_ptr<AsyncServiceInterface> const& implementation) {")
    w("    return BindImplementation(implementation, ::Ruxa::Provider::FreshLocalizer());")
    w("}")
    w()
    w(f"std::shared_ptr<::Ruxa::Provider::AsyncApiInterface> {n}::AsyncServiceBinder::BindImplementation(")
    w("    std::shared_ptr<AsyncServiceInterface> const& implementation,")
    w("    std::shared_ptr<::Ruxa::L10n::Localizer> const& localizer) {")
    w(f"    auto identifier = std::make_shared<::Ruxa::Core::InterfaceIdentifier const>(\"{sv.identifier}\");")
    w("    ::Ruxa::Provider::AsyncApiInterface::Methods methods;")
    for op in sv.operations:
        w(f"    methods.push_back(AsyncServiceBinderHelper::{op.name}MethodBuilder()(&AsyncServiceInterface::{op.name},")
        w("                                                                       implementation, localizer));")
    if not sv.operations:
        w("    (void)implementation;")
        w("    (void)localizer;")
    w("    return ::Ruxa::Provider::AsyncApiInterface::GetInstance(identifier, methods);")
    w("}")
    for op in sv.operations:
        args = [f"input.{f.member}" for f in op.params] + ["activation", "result"]
        w()
        w(f"std::shared_ptr<::Ruxa::Provider::AsyncApiMethodSignal> {n}::AsyncServiceBinderHelper::{op.name}MethodBuilder::operator()(")
        w(f"    {member_pointer(op)},")
        w("    std::shared_ptr<AsyncServiceInterface> const& implementation,")
        w("    std::shared_ptr<::Ruxa::L10n::Localizer> const& localizer) const {")
        w(f"    auto lambda = [method, implementation]({input_type(op)} const& input,")
        w(f"                                           {ACTIVATION}, {result_type(op)} const& result) {{")
        if op.resource_prefix and op.params:
            w(f"        activation->resourceId(\"{op.resource_prefix}\" + input.{op.params[0].member});")
        if not op.params:
            w("        (void)input;")
        w(f"        ((*implementation).*method)({', '.join(args)});")
        w("    };")
        w(f"    return ::Ruxa::Provider::MakeMethodSignal<{op.method_class}, {op.result_cpp(p)}, {input_type(op)}>(")
        w("        std::move(lambda), implementation != nullptr, localizer);")
        w("}")
    w()
    w(f"}}  // namespace {p.namespace}")
