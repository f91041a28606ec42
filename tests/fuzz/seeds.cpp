// Writes the fuzzer's seed corpus and its dictionary. Seeds: for every target, a plain and a
// rich value its definition accepts, and a rich one whose primitives are texts (for an
// operation, in every answer mode, called directly and through its typed stub, and answered
// with a rich result and a rich error), and a few deep and wide values. The dictionary: every name the bindings know, as the bytes
// the decoder reads as that text, alone and as a string value.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "targets.h"
#include "values.h"

namespace {

using RuxaFuzz::Targets;
using Ruxa::Data::ValuePtr;

int written = 0;

void Write(std::string const& dir, std::size_t target, uint8_t mode, std::vector<ValuePtr> const& values) {
    auto const bytes = Targets::Encode(target, mode, values);
    std::ofstream out(dir + "/seed-" + std::to_string(written++), std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::size_t Find(Targets const& targets, std::string const& name) {
    for (std::size_t i = 0; i < targets.all().size(); ++i)
        if (targets.all()[i].name == name) return i;
    std::fprintf(stderr, "no target %s\n", name.c_str());
    std::exit(1);
}

template <class T>
std::shared_ptr<Ruxa::Data::CompoundValue> SampleOf() {
    return std::const_pointer_cast<Ruxa::Data::CompoundValue>(
        std::static_pointer_cast<Ruxa::Data::CompoundValue const>(RuxaFuzz::Sample(RuxaFuzz::DefinitionOf<T>())));
}

// Deep values where a type keeps whatever it is given, and a deep and a wide message.
void WriteShapes(std::string const& dir, Targets const& targets) {
    namespace Std = Com::Zelkor::Ruxa::Std;
    using namespace RuxaTest;
    ValuePtr nested = Str("bottom");
    for (int i = 0; i < 1300; ++i) nested = List({nested});
    auto request = SampleOf<Std::Interposition::InvocationRequest>();
    request->SetField("operation_input", nested);
    Write(dir, Find(targets, Ruxa::Data::Fields<Std::Interposition::InvocationRequest>::className), 0, {request});

    ValuePtr chain = Str("bottom");
    for (int i = 0; i < 1900; ++i) chain = Opt(chain);
    auto error = SampleOf<Std::Errors::NotFound>();
    error->SetField("data", Opt(Struct("d", {{"chain", chain}})));
    Write(dir, Find(targets, Ruxa::Data::Fields<Std::Errors::NotFound>::className), 0, {error});
    // An undeclared field, which a structure keeps among its unknown fields.
    auto kept = SampleOf<Std::DynamicID>();
    kept->SetField("undeclared", chain);
    Write(dir, Find(targets, Ruxa::Data::Fields<Std::DynamicID>::className), 0, {kept});

    // A message whose parameter holds a message whose parameter holds … 40 levels down, and one
    // with many parameters and arguments.
    auto param = SampleOf<Std::LocalizationParam>();
    for (int i = 0; i < 40; ++i) {
        auto inner = SampleOf<Std::NestedLocalizableMessage>();
        inner->SetField("params", Entries({{"p", param}}));
        param = SampleOf<Std::LocalizationParam>();
        param->SetField("l", Opt(inner));
    }
    auto deep = SampleOf<Std::LocalizableMessage>();
    deep->SetField("params", Entries({{"p", param}}));
    std::size_t const message = Find(targets, Ruxa::Data::Fields<Std::LocalizableMessage>::className);
    Write(dir, message, 0, {deep});
    auto wide = SampleOf<Std::LocalizableMessage>();
    auto entries = Ruxa::Data::ListValue::GetInstance(Ruxa::Data::ListValue::MAP_ENTRIES);
    auto args = Ruxa::Data::ListValueString::GetInstance();
    for (int i = 0; i < 60; ++i) {
        auto p = SampleOf<Std::LocalizationParam>();
        p->SetField("s", Opt(Str(std::to_string(i))));
        entries->values().push_back(Struct("map-entry", {{"key", Str("p" + std::to_string(i))}, {"value", p}}));
    }
    for (int i = 0; i < 255; ++i) args->Append(std::to_string(i % 10));
    wide->SetField("args", args);
    wide->SetField("params", entries);
    Write(dir, message, 0, {wide});
}

// libFuzzer's dictionary syntax: a quoted string with \\, \" and \xNN escapes.
std::string Quoted(std::string const& bytes) {
    std::string out = "\"";
    for (char const ch : bytes) {
        auto const c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

int WriteDictionary(std::string const& path) {
    std::ofstream out(path);
    RuxaFuzz::WordIndex const none;
    int n = 0;
    int tooLong = 0;
    for (auto const& word : RuxaFuzz::Dictionary()) {
        if (word.empty()) continue;
        // libFuzzer takes entries of up to 64 bytes: a longer word is reached by its index alone.
        if (word.size() + 3 > 64) {
            ++tooLong;
            continue;
        }
        RuxaFuzz::Encoder literal(none);  // the word spelt out, not by its index
        literal.Text(word);
        std::string const text(literal.bytes().begin(), literal.bytes().end());
        out << "text_" << n << '=' << Quoted(text) << '\n';
        out << "string_" << n << '=' << Quoted('\x06' + text) << '\n';
        ++n;
    }
    std::printf("wrote %d words to %s; %d too long for it\n", n, path.c_str(), tooLong);
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--dictionary") == 0) return WriteDictionary(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY | --dictionary FILE\n", argv[0]);
        return 2;
    }
    std::string const dir = argv[1];
    Targets targets;
    auto const notFound = RuxaFuzz::DefinitionOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>();
    ValuePtr const error = RuxaFuzz::Sample(notFound);
    std::size_t const room = Targets::kMaxInput - Targets::kHeader;
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& target = targets.all()[i];
        ValuePtr const value = RuxaFuzz::Sample(target.definition);
        // A rich value too: several elements in lists, sets and maps, undeclared fields, unknown names.
        ValuePtr const rich = Targets::RichSample(target.definition, room - 1);
        // And one whose primitives are texts.
        ValuePtr const texts = Targets::RichSample(target.definition, room - 1, true);
        if (target.kind == RuxaFuzz::Kind::Type) {
            Write(dir, i, 0, {value});
            if (rich) Write(dir, i, 0, {rich});
            if (texts) Write(dir, i, 0, {texts});
            continue;
        }
        // The answer modes that read the second value take a result, or an error; each called
        // directly and through the typed stub, and a native error held by its own class and by
        // the base.
        for (uint8_t mode = 0; mode < 4 * RuxaFuzz::kModes; ++mode) {
            auto const answer = static_cast<uint8_t>(mode % RuxaFuzz::kModes);
            if (RuxaFuzz::AsBase(mode) && answer != RuxaFuzz::kFuzzedNativeError) continue;
            bool const errs = answer == RuxaFuzz::kFuzzedError || answer == RuxaFuzz::kFuzzedNativeError;
            Write(dir, i, mode, {value, errs ? error : RuxaFuzz::Sample(target.output)});
        }
        if (rich) Write(dir, i, RuxaFuzz::kResult, {rich, nullptr});
        if (texts) Write(dir, i, uint8_t{RuxaFuzz::kResult + RuxaFuzz::kModes}, {texts, nullptr});
        std::size_t const left = room - Targets::Encode(0, 0, {value}).size() + Targets::kHeader;
        if (auto const result = Targets::RichSample(target.output, left))
            Write(dir, i, RuxaFuzz::kFuzzedResult, {value, result});
        if (auto const richError = Targets::RichSample(notFound, left))
            Write(dir, i, RuxaFuzz::kFuzzedNativeError, {value, richError});
    }
    WriteShapes(dir, targets);
    std::printf("wrote %d seeds to %s\n", written, dir.c_str());
    return 0;
}
