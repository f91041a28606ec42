// A program that uses nothing of the core runtime itself, so the linker does not name the core
// library in it: the bindings library must find it on its own.
#include <iostream>

#include <ruxa/packages/metadata.h>

int main() {
    auto const type = Ruxa::EnumFromString<Com::Zelkor::Ruxa::Metadata::SourceType>("REMOTE");
    std::cout << "REMOTE is source type " << type.index << '\n';
    return 0;
}
