// What the library does, end to end, as far as it goes today.
#include <iostream>
#include <list>

#include <ruxa/std_bindings.h>

int main() {
    std::cout << "== Positional formatting\n";
    std::cout << Ruxa::Format("{2}, {1}!", std::string("world"), "Hello") << '\n';
    std::cout << Ruxa::Format("[{1:5}] [{1:-5}] [{1:05}] [{1:x}]", 255) << '\n';

    std::cout << "\n== Messages raised by a conversion\n";
    std::list<Ruxa::BaseMessage> messages;
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast1", std::string("not a structure"));
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast2", 20, std::string("SharedPtr<com.zelkor.ruxa.std.localizable_message>"));
    Ruxa::RaiseMessageFront(messages, "ruxa.invoke.invalid.input", "::Com::Zelkor::Ruxa::Std::Example::Get");
    for (auto const& m : messages) {
        std::cout << m.id << ": " << m.text << "\n  args:";
        for (auto const& a : m.args) std::cout << " [" << a << ']';
        std::cout << '\n';
    }

    std::cout << "\n== The same messages inside an error value, as it crosses the wire\n";
    auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", messages);
    std::cout << error->ToString() << '\n';

    std::cout << "\n== Default locale settings\n";
    Ruxa::L10n::LocaleSpec locale;
    std::cout << "message locale: " << locale.messageLocale.tags().front()
              << ", format locale: " << locale.formatLocale.tags().front() << ", time zone: " << locale.timezone.name()
              << '\n';
    return 0;
}
