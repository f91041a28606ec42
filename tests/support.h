#pragma once
// Small helpers shared by the tests.

#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ruxa/core/l10n.h>

namespace RuxaTest {

// Runs `fn` on a thread with a stack of `bytes`: what runs there must not recurse deeply.
inline void RunOnStack(std::size_t bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto call = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    if (pthread_create(&thread, &attr, call, &fn) != 0) {
        pthread_attr_destroy(&attr);
        throw std::runtime_error("cannot start a thread");
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// An argument holding `builders` messages, each the only argument of the one above it, the last
// one holding the text "leaf": named messages "({v})" or positional ones "({0})".
inline Ruxa::MsgArgument MessageChain(bool named, int builders) {
    Ruxa::MsgArgument argument(std::string("leaf"));
    for (int i = 0; i < builders; ++i) {
        if (named) {
            auto builder = std::make_shared<Ruxa::NamedMessageBuilder>("core.test.named");
            builder->args.emplace("v", std::move(argument));
            argument = Ruxa::MsgArgument(std::shared_ptr<Ruxa::NamedMessageBuilder const>(builder));
        } else {
            argument = Ruxa::MsgArgument(std::make_shared<Ruxa::PositionalMessageBuilder const>(
                "core.test.positional", "", std::vector<Ruxa::MsgArgument>{std::move(argument)}));
        }
    }
    return argument;
}

}  // namespace RuxaTest
