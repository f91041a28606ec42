"""Reads a package schema (TOML) into a model the emitters walk."""

from __future__ import annotations

import re
import tomllib
from collections import defaultdict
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
    origin: str = ""  # an annotation class: what it is made from, for the messages of refusals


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

    def lookup(self, name: str, where: str = "") -> Named:
        """A type of this package by its path in the package ("Type", "ElementValue::Type") or,
        when no type has that path, by its bare name if only one type has it; a type of an
        imported package by its path qualified with the end of that package's namespace
        ("Errors::NotFound", "Metamodel::ElementValue::Type"). `where` names the use, for the message
        of a refusal ("field 'id' of structure Holder")."""
        at = f"{self.path}: {where}: " if where else f"{self.path}: "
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
                raise SchemaError(f"{at}'{name}' names more than one type ({paths}): name it by its scope")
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
            raise SchemaError(f"{at}'{name}' names more than one type")
        raise SchemaError(f"{at}unknown type '{name}'")


def parse_type(text: str, package: Package, where: str = "") -> TypeRef:
    """A type expression; `where` names its use, for the message of a refusal."""
    at = f"{package.path}: {where}: " if where else f"{package.path}: "
    text = text.strip()
    m = re.fullmatch(r"(optional|list|set|map)<(.+)>", text)
    if m:
        arg = parse_type(m.group(2), package, where)
        if m.group(1) in ("optional", "list", "map") and arg.kind == "optional":
            raise SchemaError(f"{at}optional inside {m.group(1)}: {text}")
        if m.group(1) == "set" and not (arg.kind == "primitive" and arg.name == "string"):
            raise SchemaError(f"{at}only sets of strings exist: {text}")
        return TypeRef(m.group(1), arg=arg)
    if text in PRIMITIVES:
        return TypeRef("primitive", text)
    target = package.lookup(text, where)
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


def _kind(s: Structure) -> str:
    return "error" if s.is_error else "structure"


def _annotate(package: Package, struct: Structure):
    """A structure's annotation classes: for a union its tag's name and, per case field, the tag
    names needing it; per is-one-of field the texts it may hold."""
    holder = f"{struct.local_name}Annotations"

    def annotation(name: str, values: list[str], origin: str) -> Enumeration:
        e = Enumeration(package, name, struct.local_name, "", values=values, annotation=True, origin=origin)
        e.cpp_name = f"::{package.namespace}::{holder}::{name}"
        package.enumerations.append(e)
        return e

    def capital(f: Field) -> str:
        return f.accessor[:1].upper() + f.accessor[1:]

    for f in struct.fields:
        if f.one_of:
            if f.type_text != "string":
                raise SchemaError(f"{package.path}: is-one-of field {struct.name}.{f.wire} must be a string")
            f.one_of_class = annotation(capital(f) + "IsOneOfValues", list(f.one_of),
                                        f"field '{f.wire}' of {_kind(struct)} {struct.path}")
    if not struct.union_tag:
        if any(f.cases for f in struct.fields):
            raise SchemaError(f"{package.path}: {struct.name} has union cases but no union_tag")
        return
    if struct.union_tag_field is None:
        raise SchemaError(f"{package.path}: {struct.name}'s union tag '{struct.union_tag}' is not one of its fields")
    struct.union_tags_class = annotation("UnionTags", [struct.union_tag],
                                         f"the union tag of {_kind(struct)} {struct.path}")
    for f in struct.fields:
        if f.cases:
            if not f.type_text.startswith("optional<"):
                raise SchemaError(f"{package.path}: union case {struct.name}.{f.wire} must be optional")
            f.cases_class = annotation(capital(f) + "UnionCases", list(f.cases),
                                       f"field '{f.wire}' of {_kind(struct)} {struct.path}")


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


# What each attribute of each table holds, as TOML writes it; an attribute not listed is a mistake
# in the schema. A TABLES attribute's elements are tables of their own kind, checked as such.
STRING, BOOLEAN, STRINGS, TABLES, TEXTS = "a string", "a boolean", "an array of strings", "an array of tables", \
    "a table of strings"
ATTRIBUTES = {
    "schema": {"package": "a table", "service": TABLES, "enumeration": TABLES, "structure": TABLES, "error": TABLES},
    "package": {"wire": STRING, "namespace": STRING, "header": STRING, "imports": STRINGS,
                "input_members": ("wire", "camel"), "policy1_own_checks": BOOLEAN, "input_constructors": BOOLEAN},
    "service": {"name": STRING, "wire": STRING, "constants": TEXTS, "operation": TABLES},
    "operation": {"name": STRING, "params": TABLES, "result": STRING, "errors": STRINGS, "resource_prefix": STRING,
                  "validate_nested": BOOLEAN, "doc": STRING},
    "parameter": {"name": STRING, "type": STRING},
    "enumeration": {"name": STRING, "scope": STRING, "wire": STRING, "values": STRINGS},
    "structure": {"name": STRING, "scope": STRING, "wire": STRING, "constants": TEXTS, "to_value": ("generic", "custom"),
                  "union_tag": STRING, "field": TABLES},
    "field": {"name": STRING, "type": STRING, "accessor": STRING, "id_fixed": STRING, "id_typed_by": STRING,
              "id_map_key": STRING, "getter_only": BOOLEAN, "cases": STRINGS, "one_of": STRINGS},
}
ATTRIBUTES["error"] = {**ATTRIBUTES["structure"], "base": STRING, "code": STRING, "code_field": STRING}
KNOWN = {kind: set(attributes) for kind, attributes in ATTRIBUTES.items()}
# The attributes each table must have.
REQUIRED = {
    "schema": (),
    "package": ("wire", "namespace", "header"),
    "service": ("name",),
    "operation": ("name",),
    "parameter": ("name", "type"),
    "enumeration": ("name", "values"),
    "structure": ("name",),
    "error": ("name",),
    "field": ("name", "type"),
}


def _toml_type(value) -> str:
    """What a TOML value is, for the message of a refusal: "the integer 3"."""
    if isinstance(value, bool):
        kind = "boolean"
    elif isinstance(value, int):
        kind = "integer"
    elif isinstance(value, float):
        kind = "float"
    elif isinstance(value, str):
        kind = "string"
    elif isinstance(value, list):
        return "an array"
    elif isinstance(value, dict):
        return "a table"
    else:  # TOML's dates and times, with or without a day or a zone
        return f"the date-time {value.isoformat()}"
    return f"the {kind} {value!r:.40}"


def _type_error(value, expected) -> str | None:
    """Why `value` is not what an attribute of type `expected` holds, or None when it is."""
    if isinstance(expected, tuple):
        if isinstance(value, str) and value in expected:
            return None
        return f"must be {' or '.join(repr(c) for c in expected)}, not {_toml_type(value)}"
    fits = {STRING: lambda v: isinstance(v, str), BOOLEAN: lambda v: isinstance(v, bool),
            "a table": lambda v: isinstance(v, dict), TEXTS: lambda v: isinstance(v, dict),
            STRINGS: lambda v: isinstance(v, list), TABLES: lambda v: isinstance(v, list)}[expected]
    if not fits(value):
        return f"must be {expected}, not {_toml_type(value)}"
    if expected == STRINGS:
        for i, element in enumerate(value):
            if not isinstance(element, str):
                return f"must be {expected}, but its element {i + 1} is {_toml_type(element)}"
    if expected == TEXTS:
        for name, text in value.items():
            if not isinstance(text, str):
                return f"must be {expected}, but its '{name}' is {_toml_type(text)}"
    return None


def _check_keys(path: Path, kind: str, table, of: str = ""):
    """A table has the attributes its kind needs and no other, each of the type it takes; `of`
    names where it is ("structure Holder" for a field)."""
    of = f" of {of}" if of else ""
    a = "an" if kind[0] in "aeiou" else "a"
    if not isinstance(table, dict):
        raise SchemaError(f"{path}: {a} {kind}{of} must be a table, not {table!r:.40}")
    label = {"schema": "the schema", "package": "[package]"}.get(kind, kind)
    where = ""
    if "name" in KNOWN[kind] and "name" in table:
        if not isinstance(table["name"], str):  # the name says which table the others are of
            raise SchemaError(f"{path}: {a} {kind}{of}: 'name' {_type_error(table['name'], STRING)}")
        where = f" '{table['name']}'"
    for key in REQUIRED[kind]:
        if key not in table:
            raise SchemaError(f"{path}: {label}{where}{of} needs '{key}'")
    unknown = set(table) - KNOWN[kind]
    if unknown:
        raise SchemaError(f"{path}: {label}{where}{of} does not know {', '.join(sorted(unknown))}")
    for key, value in table.items():
        problem = _type_error(value, ATTRIBUTES[kind][key])
        if problem:
            written = f" (written [[{key}]])" if kind == "schema" and ATTRIBUTES[kind][key] == TABLES else ""
            raise SchemaError(f"{path}: {label}{where}{of}: '{key}' {problem}{written}")


def _read(path: Path, imported_by: tuple[Path, str] | None) -> dict:
    """A schema's tables; a file that cannot be read, is no UTF-8 or no TOML is refused with its name
    (and the schema importing it), and for TOML the line and column."""
    try:
        text = path.read_bytes().decode("utf-8")
    except OSError as e:
        if imported_by:
            importer, rel = imported_by
            raise SchemaError(f"{importer}: imports '{rel}', which cannot be read ({path}: {e.strerror})") from None
        raise SchemaError(f"{path}: cannot be read ({e.strerror})") from None
    except UnicodeDecodeError as e:
        raise SchemaError(f"{path}: not UTF-8 text (byte {e.start})") from None
    try:
        return tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        message = str(e)
        at = re.fullmatch(r"(.*) \(at line (\d+), column (\d+)\)", message, re.S)
        if at:
            raise SchemaError(f"{path}: invalid TOML at line {at[2]}, column {at[3]}: {at[1]}") from None
        end = re.fullmatch(r"(.*) \(at end of document\)", message, re.S)
        if end:
            line, column = text.count("\n") + 1, len(text) - text.rfind("\n")
            raise SchemaError(f"{path}: invalid TOML at line {line}, column {column} (the end of the file): "
                              f"{end[1]}") from None
        raise SchemaError(f"{path}: invalid TOML: {message}") from None


def load(path: Path, _cache: dict | None = None, _imported_by: tuple[Path, str] | None = None) -> Package:
    cache = _cache if _cache is not None else {}
    path = path.resolve()
    if path in cache:
        return cache[path]
    data = _read(path, _imported_by)
    _check_keys(path, "schema", data)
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
        imported = load(path.parent / rel, cache, (path, rel))
        package.imports.append(imported)
        package.includes.append(f"ruxa/packages/{imported.header}.h")

    for sv in data.get("service", []):
        _check_keys(path, "service", sv)
        for op in sv.get("operation", []):
            _check_keys(path, "operation", op, f"service {sv['name']}")
            for p in op.get("params", []):
                _check_keys(path, "parameter", p, f"operation {sv['name']}.{op['name']}")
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
                _check_keys(path, "field", f, f"{kind} {s['name']}")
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
    for service in package.services:
        for op in service.operations:
            if op.params:
                scope = f"{service.name}::{op.method_class}"
                op.input = Structure(package, "Input", scope, "", fields=op.params, operation=op)
                op.input.cpp_name = f"::{package.namespace}::{scope}::Input"
                package.structures.append(op.input)

    # Every name the generated code declares, before any name is looked up.
    _check_identifiers(package)
    _check_operations(package)
    _check_declarations(package)
    _check_members(package)
    _check_enumerators(package)

    by_name = {s.name: s for s in package.structures}
    for name, base in bases.items():
        if base not in by_name or not by_name[base].is_error or not by_name[name].is_error:
            raise SchemaError(f"{path}: error {name} derives from unknown error {base}")
        by_name[name].base = by_name[base]
    for struct in package.structures:
        seen, b = set(), struct
        while b is not None:
            if id(b) in seen:
                raise SchemaError(f"{path}: error {struct.path} derives from itself through its bases")
            seen.add(id(b))
            b = b.base
    _check_inherited(package)

    for service in package.services:
        for op in service.operations:
            where = f"operation {service.name}.{op.name}"
            if op.result_text != "void":
                op.result = parse_type(op.result_text, package, f"the result of {where}")
            for name in op.error_names:
                err = package.lookup(name, f"the errors of {where}")
                if not isinstance(err, Structure) or not err.is_error:
                    raise SchemaError(f"{path}: {service.name}.{op.name} declares '{name}', which is no error")
                op.errors.append(err)

    for struct in package.structures:
        for f in struct.fields:
            if struct.is_input:
                where = f"parameter '{f.wire}' of operation {struct.operation.service.name}.{struct.operation.name}"
            else:
                where = f"field '{f.wire}' of {_kind(struct)} {struct.path}"
            f.type = parse_type(f.type_text, package, where)
    for struct in package.structures:
        _check_union(package, struct)
    _check_codes(package)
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


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def _check_identifiers(package: Package):
    """Refuses a schema name that would be written as a C++ keyword or as no identifier at all
    ("my-field"), here rather than later inside the compiler. Each name is checked as the
    identifier it becomes: a field as its accessor, a parameter as its accessor and input member,
    a value as its enumerator."""
    def check(identifiers, what: str, fix: str, invalid_fix: str | None = None):
        for ident in identifiers:
            if ident in CPP_KEYWORDS:
                raise SchemaError(f"{package.path}: {what} would be the C++ keyword '{ident}' "
                                  f"in the generated code; {fix}")
            if not IDENTIFIER.fullmatch(ident):
                raise SchemaError(f"{package.path}: {what} would be '{ident}' in the generated code, "
                                  f"which is no C++ identifier; {invalid_fix or fix}")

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
                fit = camel(identifier(f.wire))
                check([f.accessor], f"field '{f.wire}' of {kind} {s.path}",
                      f"give it an accessor of another name (accessor = \"{f.accessor}_\")",
                      f"give it an accessor that is one (accessor = \"{fit}\")"
                      if IDENTIFIER.fullmatch(fit) and fit not in CPP_KEYWORDS else "give it an accessor that is one")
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


def _type_kind(t: Named) -> str:
    return "enumeration" if isinstance(t, Enumeration) else _kind(t)


# The classes every service declares in its own class, beside its operations' <Op>Method.
SERVICE_CLASSES = ("AsyncServiceInterface", "AsyncServiceStub", "AsyncServiceBinder", "AsyncServiceBinderHelper")


def _check_declarations(package: Package):
    """Refuses two declarations of one name in one C++ scope: two types of one path, a type named
    like a service or like a class the generator writes beside it (a service's <Op>Method,
    AsyncServiceStub, Constants, …; a holder of enumerations or annotations; PackageTypes), and a
    scope the generator writes nothing in."""
    path = package.path
    services = {sv.name for sv in package.services}
    types = [t for t in [*package.enumerations, *package.structures]
             if not (isinstance(t, Enumeration) and t.annotation) and not (isinstance(t, Structure) and t.is_input)]

    seen_services = set()
    for sv in package.services:
        if sv.name in seen_services:
            raise SchemaError(f"{path}: the service '{sv.name}' is declared twice; rename one of them")
        seen_services.add(sv.name)

    by_path: dict[str, Named] = {}
    for t in types:
        first = by_path.setdefault(t.path, t)
        if first is not t:
            if _type_kind(first) == _type_kind(t):
                raise SchemaError(f"{path}: the {_type_kind(t)} '{t.path}' is declared twice; "
                                  f"two types in one scope need two names")
            raise SchemaError(f"{path}: {_type_kind(first)} '{t.path}' and {_type_kind(t)} '{t.path}' "
                              f"have one name in one scope; rename one of them")

    for s in package.structures:
        if not s.is_input and s.scope and s.scope not in services:
            raise SchemaError(f"{path}: {_kind(s)} '{s.path}' has the scope '{s.scope}', which is no service "
                              f"of the package; a {_kind(s)} is declared in a service or in none")

    # Where the generator writes enumerations: in the namespace and in services, directly or in
    # a holder class (<Name>Enumerations, <Name>Annotations).
    written = {""} | services

    def container(e: Enumeration) -> str:
        return e.cpp_name.removeprefix(f"::{package.namespace}::").rpartition("::")[0]

    for e in package.enumerations:
        c = container(e)
        parent, _, last = c.rpartition("::")
        if not e.annotation and c not in written and not (
                parent in written and (last.endswith("Enumerations") or last.endswith("Annotations"))):
            raise SchemaError(f"{path}: enumeration '{e.path}' would live in {c}, where the generator writes "
                              f"nothing; scope it by one name, by a service, or by a service and one name")

    # scope -> name -> (what declares it, whether the generator made the name, whether a namespace)
    declared: dict[str, dict[str, tuple[str, bool, bool]]] = defaultdict(dict)

    def declare(scope: str, name: str, what: str, generated: bool = False, namespace: bool = False):
        names = declared[scope]
        if name not in names:
            names[name] = (what, generated, namespace)
            return
        other, other_generated, other_namespace = names[name]
        if namespace and other_namespace:
            return  # a namespace reopened
        where = f"in {scope}" if scope else f"in the namespace {package.namespace}"
        if other == what:
            raise SchemaError(f"{path}: {what} is declared twice, {where}; rename one of them")
        raise SchemaError(f"{path}: {what} is named like {other}, {where}; "
                          f"{'rename it' if other_generated else 'rename one of them'}")

    # First what the generator adds, so that a refusal names the schema's own name.
    declare("", "PackageTypes", "PackageTypes, the list of the package's types", generated=True)
    for sv in package.services:
        *outer, short = sv.name.split("::")
        declare(sv.name, short, f"service {sv.name} itself", generated=True)
        if sv.constants:
            declare(sv.name, "Constants", f"Constants, the constants of service {sv.name}", generated=True)
        for op in sv.operations:
            declare(sv.name, op.method_class,
                    f"{op.method_class}, the descriptor of operation {sv.name}.{op.name}", generated=True)
        for cls in SERVICE_CLASSES:
            declare(sv.name, cls, f"{cls}, a class of service {sv.name}", generated=True)
    for e in package.enumerations:
        c = container(e)
        if c in written or c in declared:
            continue  # in the namespace or a service, or in a holder declared already
        parent, _, last = c.rpartition("::")
        what = (f"{last}, the holder of the annotations of {e.origin.rpartition(' of ')[2]}" if e.annotation
                else f"{last}, the holder of the enumerations of scope '{e.scope}'")
        declare(parent, last, what, generated=True)
        declare(c, last, f"the holder {last} itself", generated=True)

    for sv in package.services:
        *outer, short = sv.name.split("::")
        for i, part in enumerate(outer):
            declare("::".join(outer[:i]), part, f"the namespace {part} of service {sv.name}", namespace=True)
        declare("::".join(outer), short, f"service {sv.name}")
    for t in types:
        if isinstance(t, Structure):
            declare(t.scope, t.name, f"{_kind(t)} '{t.path}'")
        else:
            declare(container(t), t.name, f"enumeration '{t.path}'")
    for e in package.enumerations:
        if e.annotation:
            declare(container(e), e.name, f"the annotation class {e.name} of {e.origin}", generated=True)


# The names an interface method has beside its parameters, and the classes that declare the
# methods of the operations (a method may not have its class's name).
CALL_NAMES = {"activation": "the call's activation", "result": "the call's result",
              "input": "the input the stub makes"}
METHOD_CLASSES = ("AsyncServiceInterface", "AsyncServiceStub", "Answering")


def _check_operations(package: Package):
    """Refuses two operations of one service with one name, or with one wire name ("Get", "GET")."""
    for sv in package.services:
        by_wire: dict[str, Operation] = {}
        for op in sv.operations:
            first = by_wire.setdefault(op.wire, op)
            if first is not op:
                if first.name == op.name:
                    raise SchemaError(f"{package.path}: service {sv.name} declares the operation '{op.name}' twice")
                raise SchemaError(f"{package.path}: operations '{first.name}' and '{op.name}' of service {sv.name} "
                                  f"would have one wire name '{op.wire}'; rename one of them")
            if op.name in METHOD_CLASSES:
                raise SchemaError(f"{package.path}: operation '{op.name}' of service {sv.name} would be a method "
                                  f"of the generated class {op.name}, named like it; rename the operation")


def _check_members(package: Package):
    """Refuses a structure whose fields would be one member twice: one wire name twice, or two
    fields with one accessor or member ("foo_bar" and "fooBar"), or an accessor or member named
    like the class or something it declares; and the same of an operation's parameters. Inherited
    fields are checked once the bases are known (_check_inherited)."""
    path = package.path
    for s in package.structures:
        if s.is_input:
            _check_parameters(package, s.operation)
            continue
        where = f"{_kind(s)} {s.path}"
        wires = set()
        for f in s.fields:
            if f.wire in wires:
                raise SchemaError(f"{path}: {where} declares the field '{f.wire}' twice")
            wires.add(f.wire)
        reserved = {s.name: f"the name of {where} itself"}
        if s.constants:
            reserved["Constants"] = "the name of its Constants"
        if s.is_error:
            for hook in ("nativeToValueMethod", "valueToNativeMethod", "nativeObject"):
                reserved[hook] = "the name of a conversion hook every error has"
        names: dict[str, tuple[Field, str]] = {}
        for f in s.fields:
            for role, ident in (("accessor", f.accessor), ("member", f.member)):
                if ident in reserved:
                    raise SchemaError(f"{path}: the {role} of field '{f.wire}' of {where} would be '{ident}', "
                                      f"{reserved[ident]}; give it an accessor of another name")
                _clash(path, names, ident, f, role, where)
                names[ident] = (f, role)


def _clash(path: Path, names: dict, ident: str, f: Field, role: str, where: str, inherited_from: str = ""):
    if ident not in names:
        return
    other, other_role = names[ident]
    mine = f"field '{f.wire}'"
    theirs = f"field '{other.wire}'" + (f" (of its base {inherited_from})" if inherited_from else "")
    if role == other_role:
        raise SchemaError(f"{path}: {theirs} and {mine} of {where} would both have the {role} '{ident}'; "
                          f"give one an accessor of another name")
    raise SchemaError(f"{path}: the {other_role} of {theirs} and the {role} of {mine} of {where} would both "
                      f"be '{ident}'; give one an accessor of another name")


def _check_parameters(package: Package, op: Operation):
    where = f"operation {op.service.name}.{op.name}"
    wires = set()
    for f in op.params:
        if f.wire in wires:
            raise SchemaError(f"{package.path}: {where} declares the parameter '{f.wire}' twice")
        wires.add(f.wire)
    for role, reserved in (("accessor", CALL_NAMES), ("input member", {"Input": "the input structure's own name"})):
        names: dict[str, str] = {}
        for f in op.params:
            ident = f.accessor if role == "accessor" else f.member
            if ident in reserved:
                raise SchemaError(f"{package.path}: parameter '{f.wire}' of {where} would have the {role} "
                                  f"'{ident}', {reserved[ident]}; rename the parameter")
            if ident in names:
                raise SchemaError(f"{package.path}: parameters '{names[ident]}' and '{f.wire}' of {where} would "
                                  f"both have the {role} '{ident}'; rename one of them (parameters take no accessor)")
            names[ident] = f.wire


def _check_inherited(package: Package):
    """An error's fields against those of its bases: no wire name, accessor or member twice."""
    for s in package.structures:
        if s.base is None:
            continue
        where = f"{_kind(s)} {s.path}"
        names: dict[str, tuple[Field, str]] = {}
        wires: dict[str, Structure] = {}
        owners: dict[int, Structure] = {}
        b = s.base
        while b is not None:
            for f in b.fields:
                wires.setdefault(f.wire, b)
                owners[id(f)] = b
                for role, ident in (("accessor", f.accessor), ("member", f.member)):
                    names.setdefault(ident, (f, role))
            b = b.base
        for f in s.fields:
            if f.wire in wires:
                raise SchemaError(f"{package.path}: {where} declares the field '{f.wire}', which its base "
                                  f"{wires[f.wire].path} declares already")
            for role, ident in (("accessor", f.accessor), ("member", f.member)):
                if ident in names:
                    _clash(package.path, names, ident, f, role, where, owners[id(names[ident][0])].path)


# What an enumeration class declares itself, or inherits from Ruxa::Enum: no enumerator may be one.
ENUM_MEMBERS = {
    "_UNKNOWN": "its unknown value", "count": "its count of values", "EnumType": "its enum type",
    "Strings": "its table of names", "index": "a member it inherits from Ruxa::Enum",
    "text": "a member it inherits from Ruxa::Enum",
}


def _check_enumerators(package: Package):
    """Refuses two texts that would be one enumerator ("a.b" and "a_b", or one value twice), and an
    enumerator named like the class or a member it has (count, index, …): an enumeration's values,
    the texts of an is-one-of field, the cases of a union case field, a union's tag."""
    def check(texts, describe, cls: str, fix: str):
        seen: dict[str, str] = {}
        for text in texts:
            ident = identifier(text)
            member = ENUM_MEMBERS.get(ident) or ("its own name" if ident == cls else None)
            if member:
                raise SchemaError(f"{package.path}: {describe(text)} would be the enumerator '{ident}', {member} "
                                  f"in the generated class {cls}; {fix}")
            if ident in seen:
                if seen[ident] == text:
                    raise SchemaError(f"{package.path}: {describe(text)} is given twice")
                raise SchemaError(f"{package.path}: {describe(seen[ident])} and {describe(text)} would both be "
                                  f"the enumerator '{ident}'; {fix}")
            seen[ident] = text

    for e in package.enumerations:
        if not e.annotation:
            check(e.values, lambda v: f"value '{v}' of enumeration {e.path}", e.name,
                  "rename the value (an enumerator takes no accessor)")
    for s in package.structures:
        if s.is_input:
            continue
        for f in s.fields:
            if f.one_of_class:
                check(f.one_of, lambda t: f"is-one-of text '{t}' of field {s.path}.{f.wire}", f.one_of_class.name,
                      "rename the text (an enumerator takes no accessor)")
            if f.cases_class:
                check(f.cases, lambda c: f"union case '{c}' of field {s.path}.{f.wire}", f.cases_class.name,
                      "rename the value")
        if s.union_tags_class:
            check([s.union_tag], lambda t: f"union tag '{t}' of {_kind(s)} {s.path}", "UnionTags",
                  "rename the tag field (its enumerator takes no accessor)")


def _check_codes(package: Package):
    """An error's code is a value of the enumeration its root error's code field holds."""
    for s in package.structures:
        if not s.is_error:
            continue
        root = s.root
        enum = None
        if root.code_field:
            f = root.code_member
            if f is None:
                raise SchemaError(f"{package.path}: the code field '{root.code_field}' of error {root.path} "
                                  f"is none of its fields")
            t = f.type.arg if f.type.kind == "optional" else f.type
            if t.kind != "enum":
                raise SchemaError(f"{package.path}: the code field '{f.wire}' of error {root.path} "
                                  f"must hold an enumeration")
            enum = t.target
        if s.code is None:
            continue
        if enum is None:
            raise SchemaError(f"{package.path}: error {s.path} has the code '{s.code}', but its root error "
                              f"{root.path} names no code_field")
        if s.code not in enum.values:
            raise SchemaError(f"{package.path}: error {s.path} has the code '{s.code}', which {enum.path} "
                              f"does not have")
