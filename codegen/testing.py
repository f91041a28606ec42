"""Emits a package's test header: an implementation of each service that hands every operation
to one callable, each service's operations, and a record of the package's types, services and
enumerations, so that tests can bind and reach every operation and every name without writing
them down per package. The build gathers the records of all packages in ruxa/testing/all.h."""

from __future__ import annotations

import emit as E
import schema as S


def _params(op: S.Operation) -> str:
    items = [f"{f.cpp} const& {f.accessor}" for f in op.params]
    items += [E.ACTIVATION, f"::Ruxa::AsyncResult<{op.result_cpp()}> const& result"]
    return ", ".join(items)


def header(p: S.Package, schema_name: str) -> str:
    w = E.Writer()
    w("#pragma once")
    w(f"// Generated from {schema_name} for the tests; edit the schema, not this file.")
    w()
    w("#include <tuple>")
    w()
    w(f"#include <ruxa/packages/{p.header}.h>")
    w()
    w("namespace Ruxa::Testing {")
    w()
    w("// Implements every operation of `Service` by calling")
    w("// `answer.template operator()<Method>(result, activation, parameters...)`.")
    w("template <class Service, class Answer>")
    w("class Answering;")
    w()
    w("// The descriptors of a service's operations, in slot order: `Operations<Service>::Methods`.")
    w("template <class Service>")
    w("struct Operations;")
    for sv in p.services:
        n = sv.cpp_name
        w()
        w("template <>")
        w(f"struct Operations<{n}> {{")
        w(f"    using Methods = std::tuple<{', '.join(f'{n}::{op.method_class}' for op in sv.operations)}>;")
        w("};")
        w()
        w("template <class Answer>")
        w(f"class Answering<{n}, Answer> final : public {n}::AsyncServiceInterface {{")
        w("public:")
        w("    explicit Answering(Answer answer) : answer_(std::move(answer)) {}")
        for op in sv.operations:
            args = ", ".join(["result", "activation"] + [f.accessor for f in op.params])
            w(f"    void {op.name}({_params(op)}) override {{")
            w(f"        answer_.template operator()<{n}::{op.method_class}>({args});")
            w("    }")
        w()
        w("private:")
        w("    Answer answer_;")
        w("};")
    w()
    w(f"// The package {p.header}: its structures, errors and operation inputs, its services, and its")
    w("// enumerations and annotation classes.")
    w(f"struct Package_{p.header} {{")
    w(f"    using Types = ::{p.namespace}::PackageTypes;")
    w(f"    using Services = std::tuple<{', '.join(sv.cpp_name for sv in p.services)}>;")
    w(f"    using Enumerations = std::tuple<{', '.join(e.cpp_name for e in p.enumerations)}>;")
    w("};")
    w()
    w("}  // namespace Ruxa::Testing")
    return w.text()
