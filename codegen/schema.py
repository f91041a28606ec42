"""Reads a package schema (TOML) into a model the emitters walk."""

from __future__ import annotations

import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

WIRE_ROOT = "com.zelkor.ruxa"
PRIMITIVES = {
    "string": "std::string",
    "bool": "bool",
    "long": "int64_t",
    "double": "double",
    "datetime": "::Ruxa::DateTime",
    "void": "::Ruxa::Void",
    "opaque": "::Ruxa::Data::Opaque",
    "dynamic": "::Ruxa::Data::DynamicStructure",
}


class SchemaError(Exception):
    pass


def snake(name: str) -> str:
    """LocalizableMessage -> localizable_message."""
    out = re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name)
    out = re.sub(r"(?<=[A-Z])([A-Z][a-z])", r"_\1", out)
    return out.lower()


def identifier(name: str) -> str:
    """A value name as an enumerator: names such as "com.zelkor.ruxa.structure" are no identifiers."""
    out = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return "_" + out if out[:1].isdigit() else out


def camel(wire: str) -> str:
    """default_message -> defaultMessage."""
    head, *rest = wire.split("_")
    return head + "".join(p[:1].upper() + p[1:] for p in rest)


@dataclass
class TypeRef:
    """A parsed type expression: optional<map<LocalizationParam>>."""

    kind: str  # primitive | struct | enum | optional | list | set | map
    name: str = ""  # primitive key, or the referenced type's name
    arg: "TypeRef | None" = None
    target: "Named | None" = None

    def cpp(self, local: "Package | None" = None) -> str:
        """The C++ type; names of `local`'s own types are written without their namespace."""
        if self.kind == "primitive":
            return PRIMITIVES[self.name]
        if self.kind in ("enum", "struct"):
            name = self.target.cpp_name
            if local is not None and self.target.package is local:
                name = name.removeprefix(f"::{local.namespace}::")
            return name if self.kind == "enum" else f"std::shared_ptr<{name} const>"
        if self.kind == "optional":
            if self.arg.kind == "struct":
                inner = self.arg.cpp(local).removeprefix("std::shared_ptr<")[: -len(" const>")]
                return f"::Ruxa::OptionalPtr<{inner} const>"
            return f"boost::optional<{self.arg.cpp(local)}>"
        if self.kind == "list":
            return f"std::list<{self.arg.cpp(local)}>"
        if self.kind == "set":
            return f"std::set<{self.arg.cpp(local)}>"
        if self.kind == "map":
            return f"std::map<std::string, {self.arg.cpp(local)}>"
        raise SchemaError(f"unknown type kind {self.kind}")

    @property
    def optional(self) -> bool:
        return self.kind == "optional"

    @property
    def holds_structure(self) -> bool:
        return self.kind == "struct" or (self.arg is not None and self.arg.holds_structure)


@dataclass
class Named:
    package: "Package"
    name: str
    scope: str
    wire: str
    cpp_name: str = ""

    @property
    def wire_name(self) -> str:
        return self.wire

    @property
    def path(self) -> str:
        """The type's name within its package: its scope, then its name."""
        return f"{self.scope}::{self.name}" if self.scope else self.name


@dataclass
class Enumeration(Named):
    values: list[str] = field(default_factory=list)
    annotation: bool = False  # a union's tag or case names: no wire name of its own


@dataclass
class Field:
    wire: str
    type_text: str
    accessor: str
    type: TypeRef | None = None
    id_fixed: str | None = None
    id_typed_by: str | None = None
    id_map_key: str | None = None
    getter_only: bool = False
    cases: list[str] | None = None  # a union case field: the tag names that need it
    cases_class: "Enumeration | None" = None
    one_of: list[str] | None = None  # an is-one-of field: the texts it may hold
    one_of_class: "Enumeration | None" = None
    public_member: str | None = None  # operation inputs: their members are public and named so

    @property
    def member(self) -> str:
        if self.public_member:
            return self.public_member
        # An accessor with a trailing underscore (constants_) would clash with the usual member.
        return self.accessor.rstrip("_") + ("Field_" if self.accessor.endswith("_") else "_")

    @property
    def cpp(self) -> str:
        return self.type.cpp()

    def local_cpp(self, package: "Package") -> str:
        return self.type.cpp(package)

    @property
    def required(self) -> bool:
        return not self.type.optional


@dataclass
class Structure(Named):
    fields: list[Field] = field(default_factory=list)
    constants: dict[str, str] = field(default_factory=dict)
    to_value: str = "generic"  # generic | custom (a hand-written AdaptMethod<T>::Get beside the schema)
    is_error: bool = False
    base: "Structure | None" = None
    code: str | None = None  # errors: the name of their type code in the code field's enumeration
    code_field: str | None = None  # the root error: the field that holds the type code
    operation: "Operation | None" = None  # set on an operation's input structure
    union_tag: str | None = None  # the wire name of the tag field of the structure's union
    union_tags_class: "Enumeration | None" = None

    @property
    def union_tag_field(self) -> "Field | None":
        return next((f for f in self.fields if f.wire == self.union_tag), None) if self.union_tag else None

    @property
    def is_input(self) -> bool:
        return self.operation is not None

    @property
    def deep_release(self) -> bool:
        """Holds structures of its own: its destructor hands them to the thread's release list."""
        return not self.is_input and any(f.type.holds_structure for f in self.fields)

    @property
    def all_fields(self) -> list[Field]:
        """Inherited fields first, then the type's own, in declared order."""
        return (self.base.all_fields if self.base else []) + self.fields

    @property
    def root(self) -> "Structure":
        return self.base.root if self.base else self

    @property
    def code_member(self) -> Field | None:
        name = self.root.code_field
        return next((f for f in self.all_fields if f.wire == name), None) if name else None

    @property
    def identifier_fields(self) -> list[Field]:
        return [f for f in self.fields if f.id_fixed or f.id_typed_by or f.id_map_key]

    @property
    def local_name(self) -> str:
        """The name inside the package namespace: ProviderSvc::Info."""
        return f"{self.scope}::{self.name}" if self.scope else self.name

    @property
    def struct_info_name(self) -> str:
        parts = [WIRE_ROOT, self.package.wire]
        if self.scope:
            parts.append(".".join(p.removesuffix("Svc") for p in self.scope.split("::")))
        parts.append(self.name)
        return ".".join(p for p in parts if p)


@dataclass
class Operation:
    service: "Service"
    name: str  # native name: Get, Cancel
    params: list[Field]
    result_text: str
    error_names: list[str]
    resource_prefix: str | None
    validate_nested: bool = False  # the input's structure parameters must be valid themselves
    doc: str = ""  # what implementations must know, written above the interface's method
    result: TypeRef | None = None  # None: no result (Ruxa::Void)
    errors: list[Structure] = field(default_factory=list)
    input: Structure | None = None

    @property
    def wire(self) -> str:
        return self.name.lower()

    @property
    def method_class(self) -> str:
        return f"{self.name}Method"

    @property
    def qualified(self) -> str:
        return f"::{self.service.package.namespace}::{self.service.name}::{self.name}"

    def result_cpp(self, local=None) -> str:
        return self.result.cpp(local) if self.result else "::Ruxa::Void"


@dataclass
class Service:
    package: "Package"
    name: str
    identifier: str
    constants: dict[str, str] = field(default_factory=dict)
    operations: list[Operation] = field(default_factory=list)

    @property
    def cpp_name(self) -> str:
        return f"::{self.package.namespace}::{self.name}"


@dataclass
class Package:
    path: Path
    wire: str
    namespace: str
    header: str
    includes: list[str] = field(default_factory=list)
    imports: list["Package"] = field(default_factory=list)
    enumerations: list[Enumeration] = field(default_factory=list)
    structures: list[Structure] = field(default_factory=list)
    services: list[Service] = field(default_factory=list)
    input_members: str = "wire"  # how operation inputs name their members: "wire" or "camel"
    policy1_own_checks: bool = False  # under policy 1, the own checks follow a passed extra-field check
    input_constructors: bool = False  # operation inputs get a default and a member-wise constructor

    def service(self, name: str) -> "Service | None":
        return next((s for s in self.services if s.name == name), None)

    def lookup(self, name: str) -> Named:
        """A type of this package by its path in the package ("Type", "ElementValue::Type") or,
        when no type has that path, by its bare name if only one type has it; a type of an
        imported package by its path qualified with the end of that package's namespace
        ("Errors::NotFound", "Metamodel::ElementValue::Type")."""
        own = [t for t in [*self.enumerations, *self.structures]
               if not (isinstance(t, Enumeration) and t.annotation) and not (isinstance(t, Structure) and t.is_input)]
        exact = [t for t in own if t.path == name]
        if len(exact) == 1:
            return exact[0]
        if "::" not in name:
            bare = [t for t in own if t.name == name]
            if len(bare) == 1:
                return bare[0]
            if bare:
                paths = ", ".join(sorted(t.path for t in bare))
                raise SchemaError(f"{self.path}: '{name}' names more than one type ({paths}): name it by its scope")
        found = []
        for imported in self.imports:
            namespace = imported.namespace.split("::")
            for t in [*imported.enumerations, *imported.structures]:
                if (isinstance(t, Enumeration) and t.annotation) or (isinstance(t, Structure) and t.is_input):
                    continue
                for i in range(len(namespace)):
                    if name == "::".join(namespace[i:] + [t.path]):
                        found.append(t)
                        break
        if len(found) == 1:
            return found[0]
        if found:
            raise SchemaError(f"{self.path}: '{name}' names more than one type")
        raise SchemaError(f"{self.path}: unknown type '{name}'")


def parse_type(text: str, package: Package) -> TypeRef:
    text = text.strip()
    m = re.fullmatch(r"(optional|list|set|map)<(.+)>", text)
    if m:
        arg = parse_type(m.group(2), package)
        if m.group(1) in ("optional", "list", "map") and arg.kind == "optional":
            raise SchemaError(f"{package.path}: optional inside {m.group(1)}: {text}")
        if m.group(1) == "set" and not (arg.kind == "primitive" and arg.name == "string"):
            raise SchemaError(f"{package.path}: only sets of strings exist: {text}")
        return TypeRef(m.group(1), arg=arg)
    if text in PRIMITIVES:
        return TypeRef("primitive", text)
    target = package.lookup(text)
    return TypeRef("enum" if isinstance(target, Enumeration) else "struct", text, target=target)


def _scope_wire(scope: str) -> str:
    return ".".join(snake(part.removesuffix("Svc").removesuffix("_")) for part in scope.split("::")) if scope else ""


def _wire(package: Package, scope: str, own: str) -> str:
    return ".".join(p for p in [WIRE_ROOT, package.wire, _scope_wire(scope), own] if p)


def _holder(package: Package, scope: str) -> str:
    """Where an enumeration lives: a structure's holder class, or a service itself."""
    if not scope:
        return ""
    parts = scope.split("::")
    if package.service(parts[-1]):
        return scope + "::"
    return "::".join(parts[:-1] + [parts[-1] + "Enumerations"]) + "::"


def _annotate(package: Package, struct: Structure):
    """A structure's annotation classes: for a union its tag's name and, per case field, the tag
    names needing it; per is-one-of field the texts it may hold."""
    holder = f"{struct.local_name}Annotations"

    def annotation(name: str, values: list[str]) -> Enumeration:
        e = Enumeration(package, name, struct.local_name, "", values=values, annotation=True)
        e.cpp_name = f"::{package.namespace}::{holder}::{name}"
        package.enumerations.append(e)
        return e

    def capital(f: Field) -> str:
        return f.accessor[:1].upper() + f.accessor[1:]

    for f in struct.fields:
        if f.one_of:
            if f.type_text != "string":
                raise SchemaError(f"{package.path}: is-one-of field {struct.name}.{f.wire} must be a string")
            f.one_of_class = annotation(capital(f) + "IsOneOfValues", list(f.one_of))
    if not struct.union_tag:
        if any(f.cases for f in struct.fields):
            raise SchemaError(f"{package.path}: {struct.name} has union cases but no union_tag")
        return
    if struct.union_tag_field is None:
        raise SchemaError(f"{package.path}: {struct.name}'s union tag '{struct.union_tag}' is not one of its fields")
    struct.union_tags_class = annotation("UnionTags", [struct.union_tag])
    for f in struct.fields:
        if f.cases:
            if not f.type_text.startswith("optional<"):
                raise SchemaError(f"{package.path}: union case {struct.name}.{f.wire} must be optional")
            f.cases_class = annotation(capital(f) + "UnionCases", list(f.cases))


def _check_union(package: Package, struct: Structure):
    """A union's tag is an enumeration, and every case names one of its values."""
    tag = struct.union_tag_field
    if tag is None:
        return
    if tag.type.kind != "enum":
        raise SchemaError(f"{package.path}: {struct.name}'s union tag '{tag.wire}' must be an enumeration")
    values = set(tag.type.target.values)
    for f in struct.fields:
        for case in f.cases or []:
            if case not in values:
                raise SchemaError(f"{package.path}: {struct.name}.{f.wire} names the case '{case}', "
                                  f"which {tag.type.target.name} does not have")


# The attributes each table of a schema may have: anything else is a mistake in the schema.
KNOWN = {
    "package": {"wire", "namespace", "header", "imports", "input_members", "policy1_own_checks", "input_constructors"},
    "service": {"name", "wire", "constants", "operation"},
    "operation": {"name", "params", "result", "errors", "resource_prefix", "validate_nested", "doc"},
    "parameter": {"name", "type"},
    "enumeration": {"name", "scope", "wire", "values"},
    "structure": {"name", "scope", "wire", "constants", "to_value", "union_tag", "field"},
    "error": {"name", "scope", "wire", "constants", "to_value", "union_tag", "field", "base", "code", "code_field"},
    "field": {"name", "type", "accessor", "id_fixed", "id_typed_by", "id_map_key", "getter_only", "cases", "one_of"},
}


def _check_keys(path: Path, kind: str, table: dict):
    unknown = set(table) - KNOWN[kind]
    if unknown:
        where = f" {table['name']}" if "name" in table else ""
        raise SchemaError(f"{path}: {kind}{where} does not know {', '.join(sorted(unknown))}")


def load(path: Path, _cache: dict | None = None) -> Package:
    cache = _cache if _cache is not None else {}
    path = path.resolve()
    if path in cache:
        return cache[path]
    data = tomllib.loads(path.read_text())
    meta = data.get("package") or {}
    for key in ("wire", "namespace", "header"):
        if key not in meta:
            raise SchemaError(f"{path}: [package] needs '{key}'")
    _check_keys(path, "package", meta)
    package = Package(path, meta["wire"], meta["namespace"], meta["header"],
                      input_members=meta.get("input_members", "wire"),
                      policy1_own_checks=meta.get("policy1_own_checks", False),
                      input_constructors=meta.get("input_constructors", False))
    cache[path] = package
    for rel in meta.get("imports", []):
        imported = load(path.parent / rel, cache)
        package.imports.append(imported)
        package.includes.append(f"ruxa/packages/{imported.header}.h")

    for sv in data.get("service", []):
        _check_keys(path, "service", sv)
        for op in sv.get("operation", []):
            _check_keys(path, "operation", op)
            for p in op.get("params", []):
                _check_keys(path, "parameter", p)
        service = Service(package, sv["name"], _wire(package, "", sv.get("wire", _scope_wire(sv["name"]))),
                          constants=dict(sv.get("constants", {})))
        for op in sv.get("operation", []):
            params = [Field(p["name"], p["type"], camel(p["name"]),
                            public_member=p["name"] if package.input_members == "wire" else camel(p["name"]))
                      for p in op.get("params", [])]
            operation = Operation(service, op["name"], params, op.get("result", "void"), list(op.get("errors", [])),
                                  op.get("resource_prefix"), validate_nested=op.get("validate_nested", False),
                                  doc=op.get("doc", ""))
            if operation.resource_prefix and (not params or params[0].type_text != "string"):
                raise SchemaError(f"{path}: {sv['name']}.{op['name']} has a resource prefix but no string first parameter")
            service.operations.append(operation)
        package.services.append(service)

    for e in data.get("enumeration", []):
        _check_keys(path, "enumeration", e)
        scope = e.get("scope", "")
        holder = _holder(package, scope)
        enum = Enumeration(package, e["name"], scope, _wire(package, scope, e.get("wire", snake(e["name"]))),
                           values=list(e["values"]))
        enum.cpp_name = f"::{package.namespace}::{holder}{e['name']}"
        package.enumerations.append(enum)

    bases = {}
    for kind in ("structure", "error"):
        for s in data.get(kind, []):
            _check_keys(path, kind, s)
            for f in s.get("field", []):
                _check_keys(path, "field", f)
            scope = s.get("scope", "")
            struct = Structure(package, s["name"], scope, _wire(package, scope, s.get("wire", snake(s["name"]))),
                               constants=dict(s.get("constants", {})),
                               to_value=s.get("to_value", "generic"),
                               is_error=kind == "error", code=s.get("code"), code_field=s.get("code_field"),
                               union_tag=s.get("union_tag"))
            struct.cpp_name = f"::{package.namespace}::{scope + '::' if scope else ''}{s['name']}"
            for f in s.get("field", []):
                struct.fields.append(Field(f["name"], f["type"], f.get("accessor", camel(f["name"])),
                                           id_fixed=f.get("id_fixed"), id_typed_by=f.get("id_typed_by"),
                                           id_map_key=f.get("id_map_key"), getter_only=f.get("getter_only", False),
                                           cases=f.get("cases"), one_of=f.get("one_of")))
            if "base" in s:
                bases[s["name"]] = s["base"]
            package.structures.append(struct)
    for struct in package.structures:
        _annotate(package, struct)
    by_name = {s.name: s for s in package.structures}
    for name, base in bases.items():
        if base not in by_name or not by_name[base].is_error or not by_name[name].is_error:
            raise SchemaError(f"{path}: error {name} derives from unknown error {base}")
        by_name[name].base = by_name[base]

    for service in package.services:
        for op in service.operations:
            if op.params:
                scope = f"{service.name}::{op.method_class}"
                op.input = Structure(package, "Input", scope, "", fields=op.params, operation=op)
                op.input.cpp_name = f"::{package.namespace}::{scope}::Input"
                package.structures.append(op.input)
            if op.result_text != "void":
                op.result = parse_type(op.result_text, package)
            for name in op.error_names:
                err = package.lookup(name)
                if not isinstance(err, Structure) or not err.is_error:
                    raise SchemaError(f"{path}: {service.name}.{op.name} declares '{name}', which is no error")
                op.errors.append(err)

    for struct in package.structures:
        names = [f.wire for f in struct.all_fields]
        if len(set(names)) != len(names):
            raise SchemaError(f"{path}: {struct.name} declares a field twice")
        for f in struct.fields:
            f.type = parse_type(f.type_text, package)
    for struct in package.structures:
        _check_union(package, struct)
    _check_identifiers(package)
    return package


# The C++20 keywords and alternative tokens: no identifier the generator writes may be one.
CPP_KEYWORDS = frozenset("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this thread_local
    throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
    xor xor_eq""".split())


def _check_identifiers(package: Package):
    """Refuses a schema name that would be written as a C++ keyword, here rather than later
    inside the compiler. Each name is checked as the identifier it becomes: a field as its
    accessor, a parameter as its accessor and input member, a value as its enumerator."""
    def check(identifiers, what: str, fix: str):
        for ident in identifiers:
            if ident in CPP_KEYWORDS:
                raise SchemaError(f"{package.path}: {what} would be the C++ keyword '{ident}' "
                                  f"in the generated code; {fix}")

    def rename(kind: str) -> str:
        return f"rename the {kind} (an accessor renames fields only)"

    check(package.namespace.split("::"), f"the namespace '{package.namespace}'", "rename it")
    for e in package.enumerations:
        if e.annotation:
            continue  # their names come from fields; their values are checked with the fields
        check(e.path.split("::"), f"enumeration '{e.path}'", rename("enumeration"))
        for v in e.values:
            check([identifier(v)], f"value '{v}' of enumeration {e.path}",
                  "rename the value (an enumerator takes no accessor)")
    for s in package.structures:
        if s.is_input:
            continue  # its fields are the operation's parameters, checked with the services
        kind = "error" if s.is_error else "structure"
        check(s.path.split("::"), f"{kind} '{s.path}'", rename(kind))
        for name in s.constants:
            check([name], f"constant '{name}' of {kind} {s.path}", "rename the constant")
        for f in s.fields:
            if f.accessor != camel(f.wire):
                check([f.accessor], f"the accessor of field '{f.wire}' of {kind} {s.path}", "choose another accessor")
            else:
                check([f.accessor], f"field '{f.wire}' of {kind} {s.path}",
                      f"give it an accessor of another name (accessor = \"{f.accessor}_\")")
            for text in f.one_of or []:
                check([identifier(text)], f"is-one-of text '{text}' of field {s.path}.{f.wire}",
                      "rename the text (an enumerator takes no accessor)")
        if s.union_tag:
            check([identifier(s.union_tag)], f"union tag '{s.union_tag}' of {kind} {s.path}",
                  "rename the tag field (its enumerator takes no accessor)")
    for sv in package.services:
        check(sv.name.split("::"), f"service '{sv.name}'", rename("service"))
        for name in sv.constants:
            check([name], f"constant '{name}' of service {sv.name}", "rename the constant")
        for op in sv.operations:
            check([op.name], f"operation '{op.name}' of service {sv.name}", rename("operation"))
            for f in op.params:
                check([f.accessor, f.member], f"parameter '{f.wire}' of operation {sv.name}.{op.name}",
                      "rename the parameter (parameters take no accessor)")
