"""Emits a package's test header: an implementation of each service that hands every operation
to one callable, and the lists of the package's services and enumerations, so that tests can
bind and reach every operation and every name without writing them down per package."""

from __future__ import annotations

import schema as S
import services as SV


def _params(op: S.Operation) -> str:
    items = [f"{f.cpp} const& {f.accessor}" for f in op.params]
    items += [SV.ACTIVATION, f"::Ruxa::AsyncResult<{op.result_cpp()}> const& result"]
    return ", ".join(items)


def _input(op: S.Operation) -> str:
    return f"{op.service.cpp_name}::{op.method_class}::Input" if op.input else "::Ruxa::OperationInput"


def header(p: S.Package, schema_name: str, package_header: str) -> str:
    import generate as G

    w = G.Writer()
    w("#pragma once")
    w(f"// Generated from {schema_name} for the tests; edit the schema, not this file.")
    w()
    w("#include <tuple>")
    w()
    w(f"#include <ruxa/packages/{package_header}.h>")
    w()
    w("namespace Ruxa::Testing {")
    w()
    w("// Implements every operation of `Service` by calling")
    w("// `answer.template operator()<Method>(result, activation, parameters...)`. `Methods` lists the")
    w("// operations' descriptors in slot order and `Inputs` their input structures.")
    w("template <class Service, class Answer>")
    w("class Answering;")
    for sv in p.services:
        n = sv.cpp_name
        w()
        w("template <class Answer>")
        w(f"class Answering<{n}, Answer> final : public {n}::AsyncServiceInterface {{")
        w("public:")
        w(f"    using Methods = std::tuple<{', '.join(f'{n}::{op.method_class}' for op in sv.operations)}>;")
        w(f"    using Inputs = std::tuple<{', '.join(_input(op) for op in sv.operations)}>;")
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
    w("}  // namespace Ruxa::Testing")
    w()
    w(f"namespace {p.namespace}::Testing {{")
    w()
    w(f"using Services = std::tuple<{', '.join(sv.cpp_name for sv in p.services)}>;")
    w(f"using Enumerations = std::tuple<{', '.join(e.cpp_name for e in p.enumerations)}>;")
    w()
    w(f"}}  // namespace {p.namespace}::Testing")
    return w.text()
