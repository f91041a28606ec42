// Builds against the installed headers and libraries only.
#include <iostream>

#include <ruxa/std_bindings.h>

int main() {
    std::list<Ruxa::BaseMessage> messages;
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast1", std::string("x"));
    auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", messages);
    if (messages.size() != 1 || messages.front().args.front() != "x" || !error->messages()) {
        std::cerr << "consumer: unexpected result\n";
        return 1;
    }
    std::cout << "consumer: " << error->ToString() << '\n';
    return 0;
}
