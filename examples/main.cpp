// What the library does, end to end, as far as it goes today.
#include <iostream>
#include <list>

#include <ruxa/std_bindings.h>

namespace Std = Com::Zelkor::Ruxa::Std;

namespace {

void Section(char const* title) { std::cout << "\n== " << title << '\n'; }

}  // namespace

int main() {
    Section("Positional formatting");
    std::cout << Ruxa::Format("{2}, {1}!", std::string("world"), "Hello") << '\n';
    std::cout << Ruxa::Format("[{1:5}] [{1:-5}] [{1:05}] [{1:x}]", 255) << '\n';

    Section("Messages raised by a conversion, inside an error value as it crosses the wire");
    std::list<Ruxa::BaseMessage> messages;
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast1", std::string("not a structure"));
    Ruxa::RaiseMessageFront(messages, "ruxa.invoke.invalid.input", "::Com::Zelkor::Ruxa::Std::Example::Get");
    for (auto const& m : messages) std::cout << m.id << ": " << m.text << '\n';
    std::cout << Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", messages)->ToString()
              << '\n';

    Section("A std value converted both ways");
    Std::DynamicID id("com.zelkor.ruxa.package", "com.zelkor.ruxa.std");
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(id, &value, problems);
    std::cout << "to value:   " << value->ToString() << '\n';
    // A newer peer adds a field this side does not declare: it is kept, not lost.
    auto received = std::static_pointer_cast<Ruxa::Data::StructValue const>(value);
    auto newer = Ruxa::Data::StructValue::GetInstance(received->name());
    for (auto const& [name, field] : received->fields()) newer->SetField(name, field);
    newer->SetField("zone", Ruxa::Data::StringValue::GetInstance("eu-1"));
    Std::DynamicID back;
    Ruxa::Data::ValueToNativeAdapter::Adapt(newer, &back, problems);
    std::cout << "to native:  type=" << back.type() << " id=" << back.id()
              << " unknown fields=" << back.unknownFields->ToString() << '\n';
    Ruxa::Data::ValuePtr again;
    Ruxa::Data::NativeToValueAdapter::Adapt(back, &again, problems);
    std::cout << "and back:   " << again->ToString() << '\n';
    Ruxa::Data::DefinitionPtr definition;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<Std::DynamicID>(&definition);
    std::cout << "definition: " << definition->ToString() << '\n';

    Section("Default locale settings");
    Ruxa::L10n::LocaleSpec locale;
    std::cout << "message locale: " << locale.messageLocale.tags().front()
              << ", format locale: " << locale.formatLocale.tags().front() << ", time zone: " << locale.timezone.name()
              << '\n';

    Section("A localized message");
    Ruxa::L10n::RegisterBundle("en", {{"example.quota", "{user} has used {used} of {quota} GB (as of {when})"}});
    Ruxa::L10n::RegisterBundle("fr", {{"example.quota", "{user} a utilisé {used} sur {quota} Go (au {when})"}});
    Ruxa::NamedMessageBuilder builder("example.quota");
    builder.put("user", "Ada").put("used", 7.5, 1).put("quota", int64_t{10});
    builder.put("when", Ruxa::DateTime(2026, 12, 27, 9, 30), Ruxa::L10n::DateTimeFormat::MED_DATE);
    auto french = std::make_shared<Ruxa::L10n::LocaleSpec>();
    std::error_code ec;
    french->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference("fr-CA, en", ec);
    Ruxa::L10n::RequestLocalizer request{std::make_shared<Ruxa::L10n::Localizer const>(), french};
    auto message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, ec);
    std::cout << "default:   " << message->defaultMessage() << '\n';
    std::cout << "localized: " << message->localized().value_or("(none)") << '\n';
    Ruxa::Data::NativeToValueAdapter::Adapt(*message, &value, problems, request);
    std::cout << "on the wire: " << value->ToString() << '\n';
    return problems.empty() && !ec ? 0 : 1;
}
