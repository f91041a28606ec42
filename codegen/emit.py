"""What the emitters share, below all of them: the writer, and the pieces that a package's header
and its services' classes both write (enumeration classes and their holders, Constants structs,
operation inputs). generate.py, services.py and testing.py import this module; it imports only
the schema model."""

from __future__ import annotations

from collections import defaultdict

import schema as S

API = "RUXA_STD_API"
ACTIVATION = "std::shared_ptr<::Ruxa::Core::AsyncActivation> const& activation"


class Writer:
    def __init__(self):
        self.lines: list[str] = []

    def __call__(self, text: str = ""):
        self.lines.append(text)

    def text(self) -> str:
        return "\n".join(self.lines) + "\n"


def enum_class(w: Writer, e: S.Enumeration, indent: str):
    n = len(e.values)
    if e.annotation:
        w(f"{indent}// Annotation of a union.")
    else:
        w(f"{indent}// Wire name \"{e.wire}\".")
    w(f"{indent}class {e.name} : public ::Ruxa::Enum {{")
    w(f"{indent}public:")
    w(f"{indent}    enum EnumType : int32_t {{")
    for i, v in enumerate(e.values):
        w(f"{indent}        {S.identifier(v)} = {i},")
    w(f"{indent}        _UNKNOWN = {n},")
    w(f"{indent}    }};")
    w(f"{indent}    static constexpr int32_t count = {n};")
    w(f"{indent}    struct Strings {{")
    w(f"{indent}        {API} static char const* const values[{n + 2}];")
    w(f"{indent}    }};")
    w(f"{indent}    {e.name}() : Enum(count) {{}}")
    w(f"{indent}    {e.name}(int value) : Enum(::Ruxa::EnumIndexOf<{e.name}>(value)) {{}}")
    w(f"{indent}    {e.name}(EnumType const& value) : Enum(::Ruxa::EnumIndexOf<{e.name}>(value)) {{}}")
    w(f"{indent}    // The unknown value keeping the text; parsing a name is ::Ruxa::EnumFromString.")
    w(f"{indent}    {e.name}(std::string const& received) : Enum(count, received) {{}}")
    w(f"{indent}    operator EnumType() const {{ return static_cast<EnumType>(index); }}")
    w(f"{indent}}};")


def constants_struct(w: Writer, constants: dict[str, str]):
    """A nested struct of exported texts; it has no state, so its assignments do nothing."""
    w("    struct Constants {")
    for name in constants:
        w(f"        {API} static char const* const {name};")
    w("        Constants& operator=(Constants const&) { return *this; }")
    w("        Constants& operator=(Constants&&) { return *this; }")
    w("    };")


def enumerations_in(w: Writer, p: S.Package, context: str, indent: str):
    """The enumerations that live in `context` ("" for the namespace, or a service), directly or
    in a structure's holder class."""
    groups = defaultdict(list)
    for e in p.enumerations:
        groups[e.cpp_name.removeprefix(f"::{p.namespace}::").rpartition("::")[0]].append(e)
    for path, enums in groups.items():
        parent, _, last = path.rpartition("::")
        if path == context:
            for e in enums:
                w()
                enum_class(w, e, indent)
        elif parent == context and (last.endswith("Enumerations") or last.endswith("Annotations")):
            w()
            w(f"{indent}struct {last} {{")
            for e in enums:
                enum_class(w, e, indent + "    ")
            w(f"{indent}}};")


def input_struct(w: Writer, s: S.Structure):
    local = s.package
    how = "made from its members in order, or filled member by member" if local.input_constructors else "filled member by member"
    w(f"// The input of {s.operation.service.name}::{s.operation.name}; {how}.")
    w(f"struct {s.local_name} : public ::Ruxa::Data::BaseNative {{")
    if local.input_constructors:
        explicit = "explicit " if len(s.fields) == 1 else ""
        params = ", ".join(f"{f.local_cpp(local)} const& {f.member}_" for f in s.fields)
        inits = ", ".join(f"{f.member}({f.member}_)" for f in s.fields)
        w("    Input() = default;")
        w(f"    {explicit}Input({params})")
        w(f"        : {inits} {{}}")
        w()
    for f in s.fields:
        t = f.local_cpp(local)
        w(f"    {t} {f.member}{member_default(t)};")
    w("};")


def member_default(cpp_type: str) -> str:
    """Plain members start defined, so no conversion or copy reads an undefined value."""
    return {"bool": " = false", "int64_t": " = 0", "double": " = 0"}.get(cpp_type, "")
