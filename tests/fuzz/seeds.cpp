// Writes the fuzzer's seed corpus: the values the tests use, encoded. Each generated type's
// default object and a filled one, as they convert to values.
#include <cstdio>
#include <fstream>
#include <string>

#include "codec.h"
#include "exercise.h"
#include "values.h"

namespace {

int written = 0;

void Write(std::string const& dir, Ruxa::Data::ValuePtr const& value) {
    RuxaFuzz::Encoder encoder(RuxaFuzz::Dictionary());
    encoder.Value(value);
    std::ofstream out(dir + "/seed-" + std::to_string(written++), std::ios::binary);
    out.write(reinterpret_cast<char const*>(encoder.bytes().data()), static_cast<std::streamsize>(encoder.bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string const dir = argv[1];
    using namespace RuxaTest;
    ForEachType<AllTypes>([&]<class T>() {
        T native;
        Ruxa::Data::ValuePtr value;
        std::list<Ruxa::BaseMessage> messages;
        Ruxa::Data::NativeToValueAdapter::Adapt(native, &value, messages);
        Write(dir, value);
    });
    auto param = std::make_shared<Std::LocalizationParam>();
    param->s(std::string("x")).i(int64_t{3}).format(Std::LocalizationParamEnumerations::DateTimeFormat(2));
    Std::LocalizableMessage message("m.id", "text", {"a", "b"});
    message.params(std::map<std::string, std::shared_ptr<Std::LocalizationParam const>>{{"p", param}});
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> messages;
    Ruxa::Data::NativeToValueAdapter::Adapt(message, &value, messages);
    Write(dir, value);
    Write(dir, Struct("in", {{"user", Str("ada")}, {"extra", Opt(Str("1"))}}));
    Write(dir, Struct("in", {{"activation_id", Str("a")}, {"service_id", Str("com.zelkor.ruxa.std.introspection.service")},
                             {"operation_id", Str("get")}, {"id", Str("x")}}));
    Write(dir, Entries({{"a", Struct("p", {{"s", Opt(Str("1"))}})}, {"a", Str("")}}));
    std::printf("wrote %d seeds to %s\n", written, dir.c_str());
    return 0;
}
