#!/usr/bin/env python3
"""Writes a package's bindings (one header, one source) from its schema.

Usage: generate.py SCHEMA --header OUT.h --source OUT.cpp
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import schema as S
import services as SV
import testing as T
from emit import API, Writer, constants_struct, enumerations_in, input_struct, member_default


def byte_sorted(names):
    return sorted(names, key=lambda n: n.encode())


def code_value(s: S.Structure) -> str | None:
    """The expression that holds an error's own type code."""
    f = s.code_member
    if not f or not s.code:
        return None
    enum = f.type.arg.target if f.type.kind == "optional" else f.type.target
    name = enum.cpp_name.removeprefix(f"::{s.package.namespace}::")
    return f"{name}({name}::{s.code})"


def structure_class(w: Writer, s: S.Structure):
    if s.is_input:
        input_struct(w, s)
        return
    local = s.package
    w(f"// Wire name \"{s.wire}\".")
    if s.is_error:
        parent = s.base.name if s.base else "::Ruxa::Data::Specializable"
        w(f"class {API} {s.local_name} : public {parent} {{")
    else:
        w(f"class {s.local_name} : public ::Ruxa::Data::BaseNative {{")
    w("public:")
    if s.constants:
        constants_struct(w, s.constants)
        w()
    code = code_value(s)
    if code:
        w(f"    {s.name}() {{ {s.code_member.member} = {code}; }}")
    else:
        w(f"    {s.name}() = default;")
    required = [f for f in s.fields if f.required] if not s.base else []
    if required:
        params = ", ".join(f"{f.local_cpp(local)} const& {f.accessor}" for f in required)
        inits = ", ".join(f"{f.member}({f.accessor})" for f in required)
        explicit = "explicit " if len(required) == 1 else ""
        w(f"    {explicit}{s.name}({params})")
        body = f" {s.code_member.member} = {code}; " if code else ""
        w(f"        : {inits} {{{body}}}")
    if s.is_error or s.deep_release:
        w(f"    {s.name}({s.name} const&) = default;")
        w(f"    {s.name}({s.name}&&) = default;")
        w(f"    {s.name}& operator=({s.name} const&) = default;")
        w(f"    {s.name}& operator=({s.name}&&) = default;")
        w(f"    ~{s.name}(){' override' if s.is_error else ''};")
    if s.is_error:
        w()
        w("    // Conversions by the object's dynamic type.")
        w("    ::Ruxa::Data::NativeToValueAdapter::AdaptFn nativeToValueMethod() const override;")
        w("    ::Ruxa::Data::ValueToNativeAdapter::AdaptFn valueToNativeMethod() const override;")
        w("    void const* nativeObject() const override { return this; }")
        w("    void* nativeObject() override { return this; }")
    for f in s.fields:
        t = f.local_cpp(local)
        w()
        note = union_note(s, f)
        if note:
            w(f"    // {note}")
        w(f"    {t} const& {f.accessor}() const {{ return {f.member}; }}")
        if f.getter_only:
            continue
        w(f"    {s.name}& {f.accessor}({t} const& value) {{")
        w(f"        if (&value != &{f.member}) {f.member} = value;")
        w("        return *this;")
        w("    }")
    w()
    # Errors keep their members reachable from the errors derived from them.
    w("protected:" if s.is_error else "private:")
    w(f"    friend struct ::Ruxa::Data::Fields<{s.name}>;")
    for f in s.fields:
        t = f.local_cpp(local)
        w(f"    {t} {f.member}{member_default(t)};")
    w("};")


def union_note(s: S.Structure, f: S.Field) -> str | None:
    """What a union's tag and case fields say of each other, as validation checks it, so that a
    reader of the header knows which fields a tag value needs."""
    tag = s.union_tag_field
    if tag is None:
        return None

    def either(names: list[str], last: str) -> str:
        return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} {last} {names[-1]}"

    if f is tag:
        cases = [f"{g.accessor}()" for g in s.fields if g.cases]
        if len(cases) == 1:
            return f"The union's tag: it selects whether {cases[0]} is set."
        return f"The union's tag: it selects which of {either(cases, 'and')} are set."
    if not f.cases:
        return None
    when = f"when {tag.accessor}() is {either(f.cases, 'or')}; unset for any other {tag.accessor}()."
    if f.type.arg.kind in ("list", "set", "map"):
        return f"A union case: set, or left unset, {when}"
    return f"A union case: set {when}"


def field_table(w: Writer, s: S.Structure):
    T = s.cpp_name
    w("template <>")
    w(f"struct Fields<{T}> {{")
    w(f"    using T = {T};")
    w(f"    static constexpr char const* className = \"{T}\";")
    fields = s.all_fields
    if fields:
        w("    static constexpr auto members = std::make_tuple(")
        for i, f in enumerate(fields):
            sep = "," if i + 1 < len(fields) else ");"
            if f.one_of_class:
                w(f"        IsOneOf<T, {f.cpp}, {f.one_of_class.cpp_name}>{{\"{f.wire}\", &T::{f.member}}}{sep}")
            elif f.cases_class:
                w(f"        UnionCase<T, {f.cpp}, {f.cases_class.cpp_name}, {s.union_tags_class.cpp_name}>{{")
                w(f"            \"{f.wire}\", \"{f.accessor}\", &T::{f.member}}}{sep}")
            else:
                w(f"        Member<T, {f.cpp}>{{\"{f.wire}\", &T::{f.member}}}{sep}")
    else:
        w("    static constexpr std::tuple<> members{};")
    known = byte_sorted([f.wire for f in fields])
    quoted = ", ".join(f'"{n}"' for n in known)
    w(f"    static constexpr std::array<std::string_view, {len(known)}> known{{{quoted}}};")
    tag = s.union_tag_field
    if tag:
        w(f"    static constexpr auto unionTag = Member<T, {tag.cpp}>{{\"{tag.wire}\", &T::{tag.member}}};")
        w(f"    static constexpr char const* unionTagAccessor = \"{tag.accessor}\";")
    w("};")


def helpers(s: S.Structure) -> tuple[str, str]:
    """The compound helpers of the value and definition sides for this type."""
    return ("ErrorValue", "ErrorDefinition") if s.is_error else ("StructValue", "StructDefinition")


def declarations(w: Writer, p: S.Package):
    for e in p.enumerations:
        if not e.annotation:
            w(f"template <> {API} std::string TypeInfo<{e.cpp_name}>::name();")
    for s in p.structures:
        T = s.cpp_name
        V, D = helpers(s)
        w()
        w(f"template <> {API} std::string TypeInfo<{T}>::name();")
        if not s.is_input:
            w(f"template <> {API} std::shared_ptr<{T}> TypeInfo<{T}>::defaultInstance(ValuePtr const&);")
        w(f"template <> {API} N2V::AdaptFn N2V::AdaptMethod<{T}>::Get({T} const*);")
        w(f"template <> template <> {API} void N2V::CompoundHelper<{V}>::AddFields<{T}>({T} const*);")
        w(f"template <> {API} V2N::AdaptFn V2N::AdaptMethod<{T}>::Get({T} const*);")
        w(f"template <> template <> {API} void V2N::CompoundHelper<{V}>::AddFields<{T}>({T}*);")
        w(f"template <> {API} N2D::AdaptFn N2D::AdaptMethod<{T}>::Get();")
        w(f"template <> template <> {API} void N2D::CompoundHelper<{D}>::AddFields<{T}>();")
        w(f"template <> {API} bool Validator::isValid<{T}>({T} const&, Validator::Policy, std::list<BaseMessage>&);")


def header(p: S.Package, schema_name: str) -> str:
    w = Writer()
    w("#pragma once")
    w(f"// Generated from {schema_name}; edit the schema, not this file.")
    w()
    w("#include <ruxa/data/bindings.h>")
    if p.services:
        w("#include <ruxa/services/bindings.h>")
    for inc in p.includes:
        w(f"#include <{inc}>")
    w()
    w(f"namespace {p.namespace} {{")
    w()
    for s in p.structures:
        if not s.scope:
            w(f"class {s.name};")
    for sv in p.services:
        SV.service_shell(w, sv)
    enumerations_in(w, p, "", "")
    for s in p.structures:
        if s.is_input:
            continue  # written with their operation's descriptor
        w()
        structure_class(w, s)
    for sv in p.services:
        SV.service_classes(w, sv)
    w()
    w("// Every structure, error and operation input of the package, for code that walks them all.")
    names = ", ".join(s.local_name for s in p.structures)
    w(f"using PackageTypes = std::tuple<{names}>;")
    w()
    w(f"}}  // namespace {p.namespace}")
    w()
    w("namespace Ruxa::Data {")
    for s in p.structures:
        w()
        field_table(w, s)
    deep = [s for s in p.structures if s.deep_release]
    if deep:
        w()
        for s in deep:
            w(f"template <> struct DeepRelease<{s.cpp_name}> : std::true_type {{}};")
    w()
    declarations(w, p)
    for sv in p.services:
        w(f"template <> {API} std::string TypeInfo<{sv.cpp_name}::AsyncServiceInterface>::name();")
    w()
    w("}  // namespace Ruxa::Data")
    if p.services:
        w()
        w("namespace Ruxa::Provider {")
        for sv in p.services:
            SV.operation_table(w, sv)
        w()
        w("}  // namespace Ruxa::Provider")
    infos = [s for s in p.structures if s.identifier_fields]
    if infos:
        w()
        w("namespace Ruxa::Metadata {")
        for s in infos:
            w(f"template <> {API} std::shared_ptr<StructInfo> StructInfo::Create<{s.cpp_name}>();")
        w("}  // namespace Ruxa::Metadata")
    inline_dtors = [s for s in p.structures if s.deep_release and not s.is_error]
    if inline_dtors:
        w()
        w("// Nested structures are released through the thread's release list, at any depth.")
        for s in inline_dtors:
            w(f"inline {s.cpp_name}::~{s.name}() {{ ::Ruxa::Data::ReleaseMembers(*this); }}")
    return w.text()


def field_info(f: S.Field) -> str:
    if f.id_typed_by:
        return f"MakeTypedByFieldInfo(\"{f.id_typed_by}\")"
    if f.id_map_key:
        return f"MakeMapKeyFieldInfo(\"{f.id_map_key}\")"
    return f"MakeResourceFieldInfo(\"{f.id_fixed}\")"


def type_code(s: S.Structure) -> str:
    """The index an error's code field must hold, or -1 when any is valid."""
    f = s.code_member
    if not f or not s.code or not s.base:
        return "-1"
    enum = f.type.arg.target if f.type.kind == "optional" else f.type.target
    return str(enum.values.index(s.code))


def source(p: S.Package, schema_name: str) -> str:
    w = Writer()
    w(f"// Generated from {schema_name}; edit the schema, not this file.")
    w()
    w(f"#include <ruxa/packages/{p.header}.h>")
    w()
    w(f"namespace {p.namespace} {{")
    for e in p.enumerations:
        local = e.cpp_name.removeprefix(f"::{p.namespace}::")
        names = ", ".join(f'"{v}"' for v in e.values)
        w(f"char const* const {local}::Strings::values[{len(e.values) + 2}] = {{{names}, \"_UNKNOWN\", nullptr}};")
    for s in p.structures:
        for name, value in s.constants.items():
            w(f"char const* const {s.name}::Constants::{name} = \"{value}\";")
    for s in p.structures:
        if not s.is_error:
            continue
        w()
        if s.deep_release:
            w(f"{s.name}::~{s.name}() {{ ::Ruxa::Data::ReleaseMembers(*this); }}")
        else:
            w(f"{s.name}::~{s.name}() = default;")
        w(f"::Ruxa::Data::NativeToValueAdapter::AdaptFn {s.name}::nativeToValueMethod() const {{")
        w(f"    return ::Ruxa::Data::NativeToValueAdapter::AdaptMethod<{s.name}>::Get();")
        w("}")
        w(f"::Ruxa::Data::ValueToNativeAdapter::AdaptFn {s.name}::valueToNativeMethod() const {{")
        w(f"    return ::Ruxa::Data::ValueToNativeAdapter::AdaptMethod<{s.name}>::Get();")
        w("}")
    w(f"}}  // namespace {p.namespace}")
    w()
    w("namespace Ruxa::Data {")
    for e in p.enumerations:
        if e.annotation:
            continue
        w()
        w(f"template <> std::string TypeInfo<{e.cpp_name}>::name() {{ return \"{e.wire}\"; }}")
    for s in p.structures:
        T = s.cpp_name
        V, D = helpers(s)
        w()
        w(f"// {s.name}")
        if s.is_input:
            w(f"template <> std::string TypeInfo<{T}>::name() {{ return TypeInfo<::Ruxa::OperationInput>::name(); }}")
        else:
            w(f"template <> std::string TypeInfo<{T}>::name() {{ return \"{s.wire}\"; }}")
            w(f"template <> std::shared_ptr<{T}> TypeInfo<{T}>::defaultInstance(ValuePtr const&) {{")
            w(f"    return MakeNative<{T}>();")
            w("}")
        if s.to_value == "generic":
            w(f"template <> N2V::AdaptFn N2V::AdaptMethod<{T}>::Get({T} const*) {{ return &StructureToValue<{T}>; }}")
        w(f"template <> template <> void N2V::CompoundHelper<{V}>::AddFields<{T}>({T} const* native) {{")
        w("    AddFieldsOf(*this, *native);")
        w("}")
        w(f"template <> V2N::AdaptFn V2N::AdaptMethod<{T}>::Get({T} const*) {{ return &StructureFromValue<{T}>; }}")
        w(f"template <> template <> void V2N::CompoundHelper<{V}>::AddFields<{T}>({T}* native) {{")
        w("    ReadFieldsOf(*this, *native);")
        w("}")
        w(f"template <> N2D::AdaptFn N2D::AdaptMethod<{T}>::Get() {{ return &StructureDefinition<{T}>; }}")
        w(f"template <> template <> void N2D::CompoundHelper<{D}>::AddFields<{T}>() {{")
        w(f"    DescribeFieldsOf<{D}, {T}>(*this);")
        w("}")
        w(f"template <> bool Validator::isValid<{T}>({T} const& native, Validator::Policy policy,")
        w("                                        std::list<BaseMessage>& messages) {")
        after = ", AfterExtraFields::OwnChecks" if p.policy1_own_checks else ""
        if s.is_input:
            nested = ", true" if s.operation.validate_nested else (", false" if after else "")
            w(f"    return ValidateInput(native, policy, messages, \"{s.operation.qualified}\"{nested}{after});")
        elif s.is_error:
            w(f"    return ValidateError(native, policy, messages, {type_code(s)}{after});")
        else:
            w(f"    return ValidateStructure(native, policy, messages{after});")
        w("}")
    for sv in p.services:
        w()
        w(f"template <> std::string TypeInfo<{sv.cpp_name}::AsyncServiceInterface>::name() {{ return \"{sv.identifier}\"; }}")
    w()
    w("}  // namespace Ruxa::Data")
    for sv in p.services:
        SV.service_source(w, sv)
    infos = [s for s in p.structures if s.identifier_fields]
    if infos:
        w()
        w("namespace Ruxa::Metadata {")
        for s in infos:
            w()
            w(f"template <> std::shared_ptr<StructInfo> StructInfo::Create<{s.cpp_name}>() {{")
            w("    std::map<std::string, std::shared_ptr<FieldInfo const>> fields;")
            for f in s.identifier_fields:
                w(f"    fields.emplace(\"{f.wire}\", {field_info(f)});")
            w(f"    return std::make_shared<StructInfo>(0, \"{s.struct_info_name}\", boost::none, std::move(fields));")
            w("}")
        w()
        w("}  // namespace Ruxa::Metadata")
    return w.text()


def write_if_changed(path: Path, text: str):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text() == text:
        return
    path.write_text(text)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("schema", type=Path)
    ap.add_argument("--header", type=Path, required=True)
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--testing", type=Path, help="also write the package's test header here")
    args = ap.parse_args(argv)
    try:
        package = S.load(args.schema)
    except (S.SchemaError, KeyError, OSError) as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 1
    # The schema with the directory it is in, if any: "services/std_activation.toml", "library.toml".
    name = "/".join(part for part in (args.schema.parent.name, args.schema.name) if part)
    # Every text before any file, so that a failure while making one leaves every file as it was.
    outputs = [(args.header, header(package, name)), (args.source, source(package, name))]
    if args.testing:
        outputs.append((args.testing, T.header(package, name)))
    for path, text in outputs:
        write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
