#pragma once
// Small helpers shared by the tests.

#include <pthread.h>

#include <functional>
#include <stdexcept>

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

}  // namespace RuxaTest
