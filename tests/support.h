#pragma once
// Small helpers shared by the tests.

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <ruxa/core/l10n.h>

namespace RuxaTest {

// How deep the deep-structure tests go: 200,000 levels, which the small stack below could not
// hold a stack frame a level at any frame size over a byte; half that under AddressSanitizer, whose
// bookkeeping makes each level many times dearer and which is there for leaks, not depth. More
// would only cost memory: a test holds its chain in two or three forms at once.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUXA_TEST_DEEP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(RUXA_TEST_DEEP_ASAN)
inline constexpr int kNativeDepth = 100000;
#else
inline constexpr int kNativeDepth = 200000;
#endif
inline constexpr std::size_t kSmallStack = 256 * 1024;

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

// Runs `fn` on a thread of its own and waits for it; what `fn` throws comes out here. When it has
// not returned after `limit` it is taken for a deadlock: the program stops, naming `what`, since
// the blocked thread can be neither joined nor left behind.
inline void ReturnsWithin(std::chrono::seconds limit, std::string const& what, std::function<void()> fn) {
    std::packaged_task<void()> task(std::move(fn));
    auto done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(limit) == std::future_status::timeout) {
        std::fprintf(stderr, "%s did not return within %lld s: a deadlock\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }
    thread.join();
    done.get();
}

}  // namespace RuxaTest
