"""The generator run as the build runs it, on small schemas in a scratch directory: the names it
refuses, and the comment naming the schema.

Usage: generate_test.py PATH/TO/generate.py [unittest options]
"""

import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

GENERATOR = None  # set from the command line

PACKAGE = """\
[package]
wire = "probe"
namespace = "Com::Zelkor::Ruxa::Probe"
header = "probe"
"""


class Generator(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = Path(scratch.name)

    def run_generator(self, body: str, schema: str = "library.toml", cwd: Path | None = None):
        path = self.dir / "library.toml"
        path.write_text(PACKAGE + textwrap.dedent(body))
        return subprocess.run(
            [sys.executable, str(GENERATOR), schema, "--header", str(self.dir / "out/probe.h"),
             "--source", str(self.dir / "out/probe.cpp")],
            cwd=cwd or self.dir, capture_output=True, text=True)

    def test_keywords_are_refused_with_the_file_the_type_and_the_fix(self):
        # (what, schema body, texts the message must hold)
        cases = [
            ("field", """
                [[structure]]
                name = "Holder"
                field = [{ name = "new", type = "string" }]
             """, ["structure Holder", "field 'new'", "keyword 'new'", "accessor"]),
            ("field whose camel-case accessor is a keyword", """
                [[structure]]
                name = "Holder"
                field = [{ name = "do_", type = "long" }]
             """, ["structure Holder", "field 'do_'", "keyword 'do'", "accessor"]),
            ("field with a keyword accessor", """
                [[structure]]
                name = "Holder"
                field = [{ name = "kind", type = "string", accessor = "class" }]
             """, ["structure Holder", "field 'kind'", "keyword 'class'", "another accessor"]),
            ("enumeration value", """
                [[enumeration]]
                name = "Shade"
                values = ["LIGHT", "delete"]
             """, ["enumeration Shade", "value 'delete'", "keyword 'delete'", "rename the value"]),
            ("alternative token as a value", """
                [[enumeration]]
                name = "Gate"
                values = ["and", "OR"]
             """, ["enumeration Gate", "value 'and'", "keyword 'and'"]),
            ("is-one-of text", """
                [[structure]]
                name = "Holder"
                field = [{ name = "state", type = "string", one_of = ["old", "new"] }]
             """, ["Holder.state", "text 'new'", "keyword 'new'"]),
            ("structure name", """
                [[structure]]
                name = "class"
                field = [{ name = "id", type = "string" }]
             """, ["structure 'class'", "keyword 'class'", "rename the structure"]),
            ("error name", """
                [[error]]
                name = "union"
                field = [{ name = "id", type = "string" }]
             """, ["error 'union'", "rename the error"]),
            ("enumeration name", """
                [[enumeration]]
                name = "enum"
                values = ["A"]
             """, ["enumeration 'enum'", "rename the enumeration"]),
            ("service name", """
                [[service]]
                name = "switch"
             """, ["service 'switch'", "rename the service"]),
            ("operation name", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "delete"
             """, ["operation 'delete' of service ThingSvc", "rename the operation"]),
            ("operation parameter", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                params = [{ name = "default", type = "string" }]
             """, ["parameter 'default' of operation ThingSvc.Get", "rename the parameter"]),
            ("union tag, though its field has an accessor", """
                [[enumeration]]
                name = "Kind"
                scope = "Holder"
                values = ["A", "B"]
                [[structure]]
                name = "Holder"
                union_tag = "or"
                field = [{ name = "or", type = "Holder::Kind", accessor = "orTag" },
                         { name = "a", type = "optional<string>", cases = ["A"] }]
             """, ["union tag 'or' of structure Holder", "keyword 'or'", "rename the tag field"]),
            ("constant", """
                [[service]]
                name = "ThingSvc"
                [service.constants]
                new = "x"
             """, ["constant 'new' of service ThingSvc"]),
        ]
        for what, body, expected in cases:
            with self.subTest(what):
                run = self.run_generator(body)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(str((self.dir / "library.toml").resolve()), run.stderr)
                for text in expected:
                    self.assertIn(text, run.stderr)
                self.assertFalse((self.dir / "out/probe.h").exists())

    def test_an_accessor_makes_a_keyword_field_acceptable(self):
        run = self.run_generator("""
            [[structure]]
            name = "Holder"
            field = [{ name = "new", type = "string", accessor = "new_" }, { name = "static_assert", type = "string" }]
        """)
        self.assertEqual(run.returncode, 0, run.stderr)
        header = (self.dir / "out/probe.h").read_text()
        # The wire name stays; the accessor and member are the override's.
        self.assertIn('Member<T, std::string>{"new", &T::newField_}', header)
        self.assertIn("std::string const& new_() const", header)
        self.assertIn("std::string const& staticAssert() const", header)

    def test_the_comment_names_the_schema_by_a_relative_path(self):
        # (schema as given, run from, expected name)
        cases = [
            ("library.toml", None, "library.toml"),
            ("./library.toml", None, "library.toml"),
            (None, Path("/"), f"{self.dir.name}/library.toml"),
        ]
        for schema, cwd, expected in cases:
            with self.subTest(schema=schema, cwd=cwd):
                run = self.run_generator("", schema=schema or str(self.dir / "library.toml"), cwd=cwd)
                self.assertEqual(run.returncode, 0, run.stderr)
                for out in ("probe.h", "probe.cpp"):
                    self.assertIn(f"// Generated from {expected}; edit the schema", (self.dir / "out" / out).read_text())


if __name__ == "__main__":
    GENERATOR = Path(sys.argv.pop(1)).resolve()
    unittest.main()
