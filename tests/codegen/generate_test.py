"""The generator run as the build runs it, on small schemas in a scratch directory: the names it
refuses, the schemas it refuses as input whose code would not compile (or would be wrong), and the
comment naming the schema.

Usage: generate_test.py PATH/TO/generate.py [unittest options]
"""

import shutil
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
        shutil.rmtree(self.dir / "out", ignore_errors=True)  # each run writes, or not, on its own
        return subprocess.run(
            [sys.executable, str(GENERATOR), schema, "--header", str(self.dir / "out/probe.h"),
             "--source", str(self.dir / "out/probe.cpp"), "--testing", str(self.dir / "out/testing.h")],
            cwd=cwd or self.dir, capture_output=True, text=True)

    def assert_refused(self, run, expected: list[str]):
        """Status 1, no traceback, the schema's file and every expected text in the message, and
        nothing written: not even the out/ directory exists."""
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertNotIn("Traceback", run.stderr)
        self.assertIn(str((self.dir / "library.toml").resolve()), run.stderr)
        for text in expected:
            self.assertIn(text, run.stderr)
        self.assertFalse((self.dir / "out").exists(), sorted(str(p) for p in (self.dir / "out").rglob("*")))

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
                self.assert_refused(self.run_generator(body), expected)

    def test_schemas_whose_code_would_not_compile_are_refused_with_the_file_the_type_and_the_name(self):
        # (what, schema body, texts the message must hold); the body follows the 4 lines of PACKAGE.
        cases = [
            # Names that are no identifiers, and members of one name.
            ("field name that is no identifier", """
                [[structure]]
                name = "Holder"
                field = [{ name = "my-field", type = "string" }]
             """, ["field 'my-field' of structure Holder", "no C++ identifier", 'accessor = "myField"']),
            ("two fields of one accessor", """
                [[structure]]
                name = "Holder"
                field = [{ name = "foo_bar", type = "string" }, { name = "fooBar", type = "long" }]
             """, ["field 'foo_bar' and field 'fooBar' of structure Holder", "accessor 'fooBar'"]),
            ("two fields of one member", """
                [[structure]]
                name = "Holder"
                field = [{ name = "x", type = "string", accessor = "x_" }, { name = "x_field", type = "long" }]
             """, ["field 'x' and field 'x_field' of structure Holder", "member 'xField_'"]),
            ("field whose accessor is the structure's name", """
                [[structure]]
                name = "Holder"
                field = [{ name = "Holder", type = "string" }]
             """, ["field 'Holder' of structure Holder", "would be 'Holder'", "structure Holder itself"]),
            ("field declared twice", """
                [[structure]]
                name = "Holder"
                field = [{ name = "id", type = "string" }, { name = "id", type = "long" }]
             """, ["structure Holder declares the field 'id' twice"]),
            ("field of an error with the accessor of a field of its base", """
                [[error]]
                name = "Failure"
                field = [{ name = "detail", type = "string" }]
                [[error]]
                name = "NotFound"
                base = "Failure"
                field = [{ name = "Detail", type = "long", accessor = "detail" }]
             """, ["field 'detail' (of its base Failure) and field 'Detail' of error NotFound", "accessor 'detail'"]),
            ("field of an error that its base declares", """
                [[error]]
                name = "Failure"
                field = [{ name = "detail", type = "string" }]
                [[error]]
                name = "NotFound"
                base = "Failure"
                field = [{ name = "detail", type = "string" }]
             """, ["error NotFound declares the field 'detail'", "its base Failure"]),
            ("two parameters of one accessor", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                params = [{ name = "item_id", type = "string" }, { name = "itemId", type = "string" }]
             """, ["parameters 'item_id' and 'itemId' of operation ThingSvc.Get", "accessor 'itemId'"]),
            ("parameter declared twice", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                params = [{ name = "id", type = "string" }, { name = "id", type = "long" }]
             """, ["operation ThingSvc.Get declares the parameter 'id' twice"]),
            ("parameter named like an argument every operation has", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                params = [{ name = "result", type = "string" }]
             """, ["parameter 'result' of operation ThingSvc.Get", "the call's result", "rename the parameter"]),
            # Operations.
            ("two operations of one name", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                [[service.operation]]
                name = "Get"
             """, ["service ThingSvc declares the operation 'Get' twice"]),
            ("two operations of one wire name", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                [[service.operation]]
                name = "GET"
             """, ["operations 'Get' and 'GET' of service ThingSvc", "wire name 'get'"]),
            ("operation named like the class of its method", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "AsyncServiceStub"
             """, ["operation 'AsyncServiceStub' of service ThingSvc", "rename the operation"]),
            # Names in one C++ scope.
            ("structure named like a class the service generates", """
                [[service]]
                name = "SourceSvc"
                [[structure]]
                name = "AsyncServiceStub"
                scope = "SourceSvc"
             """, ["structure 'SourceSvc::AsyncServiceStub'", "a class of service SourceSvc", "in SourceSvc"]),
            ("structure named like an operation's descriptor", """
                [[service]]
                name = "SourceSvc"
                [[service.operation]]
                name = "Get"
                [[structure]]
                name = "GetMethod"
                scope = "SourceSvc"
             """, ["structure 'SourceSvc::GetMethod'", "the descriptor of operation SourceSvc.Get"]),
            ("structure named like the service's constants", """
                [[service]]
                name = "SourceSvc"
                [service.constants]
                KIND = "source"
                [[structure]]
                name = "Constants"
                scope = "SourceSvc"
             """, ["structure 'SourceSvc::Constants'", "the constants of service SourceSvc"]),
            ("structure named like a service", """
                [[service]]
                name = "SourceSvc"
                [[structure]]
                name = "SourceSvc"
             """, ["structure 'SourceSvc' is named like service SourceSvc", "in the namespace Com::Zelkor::Ruxa::Probe"]),
            ("structure named like the namespace of a service", """
                [[service]]
                name = "Resource::ModelSvc"
                [[structure]]
                name = "Resource"
             """, ["structure 'Resource'", "the namespace Resource of service Resource::ModelSvc"]),
            ("structure named like a holder of enumerations", """
                [[enumeration]]
                name = "Kind"
                scope = "Holder"
                values = ["A"]
                [[structure]]
                name = "HolderEnumerations"
             """, ["structure 'HolderEnumerations'", "the holder of the enumerations of scope 'Holder'"]),
            ("structure named like the list of the package's types", """
                [[structure]]
                name = "PackageTypes"
             """, ["structure 'PackageTypes'", "the list of the package's types"]),
            ("two structures of one name in one scope", """
                [[structure]]
                name = "Holder"
                field = [{ name = "a", type = "string" }]
                [[structure]]
                name = "Holder"
                field = [{ name = "b", type = "string" }]
                [[structure]]
                name = "User"
                field = [{ name = "holder", type = "Holder" }]
             """, ["the structure 'Holder' is declared twice", "in one scope"]),
            ("two enumerations of one name in one scope", """
                [[service]]
                name = "SourceSvc"
                [[enumeration]]
                name = "Kind"
                scope = "SourceSvc"
                values = ["A"]
                [[enumeration]]
                name = "Kind"
                scope = "SourceSvc"
                values = ["B"]
             """, ["the enumeration 'SourceSvc::Kind' is declared twice"]),
            ("an enumeration and a structure of one name", """
                [[enumeration]]
                name = "Kind"
                values = ["A"]
                [[structure]]
                name = "Kind"
             """, ["enumeration 'Kind' and structure 'Kind' have one name in one scope"]),
            ("a structure and an error of one name", """
                [[structure]]
                name = "Failure"
                [[error]]
                name = "Failure"
             """, ["structure 'Failure' and error 'Failure' have one name in one scope"]),
            ("two services of one name", """
                [[service]]
                name = "ThingSvc"
                [[service]]
                name = "ThingSvc"
             """, ["the service 'ThingSvc' is declared twice"]),
            ("two annotation classes of one name", """
                [[structure]]
                name = "Holder"
                field = [{ name = "x", type = "string", one_of = ["a"] }, { name = "X", type = "string", one_of = ["b"] }]
             """, ["annotation class XIsOneOfValues of field 'X' of structure Holder", "field 'x' of structure Holder"]),
            ("structure scoped by no service", """
                [[structure]]
                name = "Inner"
                scope = "Outer"
             """, ["structure 'Outer::Inner' has the scope 'Outer', which is no service"]),
            ("enumeration in a scope the generator writes nothing in", """
                [[enumeration]]
                name = "Kind"
                scope = "Outer::Inner"
                values = ["A"]
             """, ["enumeration 'Outer::Inner::Kind'", "Outer::InnerEnumerations"]),
            # Enumerators.
            ("two values of one enumerator", """
                [[enumeration]]
                name = "Resource"
                values = ["com.zelkor.a", "com_zelkor_a"]
             """, ["value 'com.zelkor.a' of enumeration Resource and value 'com_zelkor_a'", "enumerator 'com_zelkor_a'"]),
            ("value given twice", """
                [[enumeration]]
                name = "Shade"
                values = ["LIGHT", "LIGHT"]
             """, ["value 'LIGHT' of enumeration Shade is given twice"]),
            ("value named like a member of the enumeration class", """
                [[enumeration]]
                name = "Position"
                values = ["first", "index"]
             """, ["value 'index' of enumeration Position", "enumerator 'index'", "Ruxa::Enum"]),
            ("is-one-of text named like a member of the enumeration class", """
                [[structure]]
                name = "Holder"
                field = [{ name = "state", type = "string", one_of = ["on", "count"] }]
             """, ["is-one-of text 'count' of field Holder.state", "StateIsOneOfValues"]),
            ("union case given twice", """
                [[enumeration]]
                name = "Kind"
                scope = "Holder"
                values = ["A", "B"]
                [[structure]]
                name = "Holder"
                union_tag = "kind"
                field = [{ name = "kind", type = "Holder::Kind" },
                         { name = "a", type = "optional<string>", cases = ["A", "A"] }]
             """, ["union case 'A' of field Holder.a is given twice"]),
            # Errors.
            ("error code that the code field's enumeration does not have", """
                [[enumeration]]
                name = "Code"
                values = ["FAILURE"]
                [[error]]
                name = "Failure"
                code = "FAILURE"
                code_field = "code"
                field = [{ name = "code", type = "Code" }]
                [[error]]
                name = "NotFound"
                base = "Failure"
                code = "NOT_FOUND"
             """, ["error NotFound has the code 'NOT_FOUND', which Code does not have"]),
            ("error code without a code field", """
                [[error]]
                name = "Failure"
                code = "FAILURE"
             """, ["error Failure has the code 'FAILURE'", "names no code_field"]),
            ("errors deriving from each other", """
                [[error]]
                name = "Failure"
                base = "NotFound"
                [[error]]
                name = "NotFound"
                base = "Failure"
             """, ["derives from itself"]),
            # Refusals that name the file, the line and column, the importer and the use.
            ("TOML syntax error", """
                [[structure]]
                name = "Holder
             """, ["invalid TOML at line 7, column 15"]),
            ("missing import", """
                imports = ["gone/missing.toml"]
             """, ["imports 'gone/missing.toml', which cannot be read", "missing.toml: No such file"]),
            ("unknown type of a field", """
                [[structure]]
                name = "Holder"
                field = [{ name = "items", type = "list<Item>" }]
             """, ["field 'items' of structure Holder: unknown type 'Item'"]),
            ("unknown type of a result", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                result = "Item"
             """, ["the result of operation ThingSvc.Get: unknown type 'Item'"]),
            ("unknown error of an operation", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                errors = ["Errors::Gone"]
             """, ["the errors of operation ThingSvc.Get: unknown type 'Errors::Gone'"]),
            ("type of one name in two scopes", """
                [[service]]
                name = "ASvc"
                [[service]]
                name = "BSvc"
                [[structure]]
                name = "Info"
                scope = "ASvc"
                [[structure]]
                name = "Info"
                scope = "BSvc"
                [[structure]]
                name = "User"
                field = [{ name = "info", type = "Info" }]
             """, ["field 'info' of structure User: 'Info' names more than one type (ASvc::Info, BSvc::Info)",
                   "name it by its scope"]),
            ("missing attribute", """
                [[structure]]
                name = "Holder"
                field = [{ name = "id" }]
             """, ["field 'id' of structure Holder needs 'type'"]),
            ("field that is no table", """
                [[structure]]
                name = "Holder"
                field = ["id"]
             """, ["a field of structure Holder must be a table"]),
            # Attributes of the wrong type, which would end in a traceback or be read as something else.
            ("field type that is no string", """
                [[structure]]
                name = "Holder"
                field = [{ name = "id", type = 3 }]
             """, ["field 'id' of structure Holder: 'type' must be a string, not the integer 3"]),
            ("parameter type that is an array", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                params = [{ name = "id", type = ["string"] }]
             """, ["parameter 'id' of operation ThingSvc.Get: 'type' must be a string, not an array"]),
            ("name that is no string", """
                [[error]]
                name = 3
             """, ["an error: 'name' must be a string, not the integer 3"]),
            ("wire name that is a date", """
                [[structure]]
                name = "Holder"
                wire = 1979-05-27
             """, ["structure 'Holder': 'wire' must be a string, not the date-time 1979-05-27"]),
            ("enumeration values in one string", """
                [[enumeration]]
                name = "Shade"
                values = "LIGHT"
             """, ["enumeration 'Shade': 'values' must be an array of strings, not the string 'LIGHT'"]),
            ("is-one-of text that is no string", """
                [[structure]]
                name = "Holder"
                field = [{ name = "state", type = "string", one_of = ["on", true] }]
             """, ["field 'state' of structure Holder: 'one_of' must be an array of strings, "
                   "but its element 2 is the boolean True"]),
            ("imports in one string", """
                imports = "../core/std.toml"
             """, ["[package]: 'imports' must be an array of strings, not the string '../core/std.toml'"]),
            ("boolean written as a string", """
                policy1_own_checks = "false"
             """, ["[package]: 'policy1_own_checks' must be a boolean, not the string 'false'"]),
            ("boolean written as a number", """
                [[service]]
                name = "ThingSvc"
                [[service.operation]]
                name = "Get"
                validate_nested = 1
             """, ["operation 'Get' of service ThingSvc: 'validate_nested' must be a boolean, not the integer 1"]),
            ("text that names no choice", """
                input_members = "Camel"
             """, ["[package]: 'input_members' must be 'wire' or 'camel', not the string 'Camel'"]),
            ("constant that is no string", """
                [[service]]
                name = "ThingSvc"
                [service.constants]
                KIND = 3
             """, ["service 'ThingSvc': 'constants' must be a table of strings, but its 'KIND' is the integer 3"]),
            ("fields in one table", """
                [[structure]]
                name = "Holder"
                field = { name = "id", type = "string" }
             """, ["structure 'Holder': 'field' must be an array of tables, not a table"]),
            ("structure written as one table", """
                [structure]
                name = "Holder"
             """, ["the schema: 'structure' must be an array of tables, not a table (written [[structure]])"]),
            ("misspelt table", """
                [[structures]]
                name = "Holder"
             """, ["the schema does not know structures"]),
        ]
        for what, body, expected in cases:
            with self.subTest(what):
                self.assert_refused(self.run_generator(body), expected)

    def test_names_alike_in_other_scopes_and_an_accessor_for_a_wire_name_are_accepted(self):
        run = self.run_generator("""
            [[service]]
            name = "ASvc"
            [[service.operation]]
            name = "Get"
            params = [{ name = "id", type = "string" }]
            [[service]]
            name = "BSvc"
            [[enumeration]]
            name = "Kind"
            scope = "Holder"
            values = ["A", "B"]
            [[enumeration]]
            name = "Kind"
            scope = "ASvc::Info"
            values = ["C"]
            [[structure]]
            name = "Kind"
            field = [{ name = "my-field", type = "string", accessor = "myField" }]
            [[structure]]
            name = "Holder"
            field = [{ name = "kind", type = "Holder::Kind" }, { name = "self", type = "optional<Kind>" }]
            [[structure]]
            name = "Info"
            scope = "ASvc"
            field = [{ name = "kind", type = "ASvc::Info::Kind" }]
            [[structure]]
            name = "Info"
            scope = "BSvc"
        """)
        self.assertEqual(run.returncode, 0, run.stderr)
        header = (self.dir / "out/probe.h").read_text()
        self.assertIn('Member<T, std::string>{"my-field", &T::myField_}', header)
        self.assertIn("struct HolderEnumerations {", header)
        self.assertIn("struct InfoEnumerations {", header)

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

    def test_the_interface_names_the_errors_each_operation_declares(self):
        (self.dir / "faults.toml").write_text(textwrap.dedent("""\
            [package]
            wire = "faults"
            namespace = "Com::Zelkor::Ruxa::Faults"
            header = "faults"
            [[error]]
            name = "Gone"
        """))
        run = self.run_generator("""
            imports = ["faults.toml"]
            [[error]]
            name = "Failure"
            [[service]]
            name = "ThingSvc"
            [[service.operation]]
            name = "Get"
            doc = "Reads a thing."
            errors = ["Failure", "Faults::Gone"]
            [[service.operation]]
            name = "List"
            [[service.operation]]
            name = "Drop"
            errors = ["Faults::Gone"]
        """)
        self.assertEqual(run.returncode, 0, run.stderr)
        header = (self.dir / "out/probe.h").read_text()
        # Each line above the interface's method, in the order the schema lists the errors, named
        # as code in the package's namespace names them.
        for lines in ("    // Reads a thing.\n    // Declares the errors Failure, Faults::Gone.\n    virtual void Get(",
                      "    // Declares no errors.\n    virtual void List(",
                      "    // Declares the error Faults::Gone.\n    virtual void Drop("):
            self.assertIn(lines, header)

    def test_a_unions_fields_say_which_tag_values_need_them(self):
        run = self.run_generator("""
            [[enumeration]]
            name = "Kind"
            values = ["FILE", "REMOTE", "MIRROR", "NONE"]
            [[structure]]
            name = "Source"
            union_tag = "kind"
            field = [
              { name = "kind", type = "Kind" },
              { name = "file_path", type = "optional<string>", cases = ["FILE"] },
              { name = "address", type = "optional<string>", cases = ["REMOTE", "MIRROR"] },
              { name = "hosts", type = "optional<list<string>>", cases = ["REMOTE", "MIRROR", "FILE"] },
              { name = "note", type = "string" },
            ]
        """)
        self.assertEqual(run.returncode, 0, run.stderr)
        header = (self.dir / "out/probe.h").read_text()
        for lines in (
                "    // The union's tag: it selects which of filePath(), address() and hosts() are set.\n"
                "    Kind const& kind() const",
                "    // A union case: set when kind() is FILE; unset for any other kind().\n"
                "    boost::optional<std::string> const& filePath() const",
                "    // A union case: set when kind() is REMOTE or MIRROR; unset for any other kind().\n"
                "    boost::optional<std::string> const& address() const",
                # A collection may stay unset even when its case is selected.
                "    // A union case: set, or left unset, when kind() is REMOTE, MIRROR or FILE; unset for any other "
                "kind().\n    boost::optional<std::list<std::string>> const& hosts() const",
                # A field outside the union says nothing of it.
                "    }\n\n    std::string const& note() const"):
            self.assertIn(lines, header)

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
