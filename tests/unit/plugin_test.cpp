// A plugin built on the bindings, loaded and unloaded again and again.
#include <dlfcn.h>
#include <malloc.h>

#include <array>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <ruxa/core/values.h>
#include <ruxa/services/async_result.h>

#include "values.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUXA_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define RUXA_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RUXA_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define RUXA_TEST_TSAN 1
#endif
#ifdef RUXA_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace RuxaTest;

#ifndef RUXA_TEST_ASAN
// The bytes the program holds on the heap.
std::size_t HeapInUse() { return mallinfo2().uordblks; }
#endif

// What the plugin converts: a list, an optional and a map of enumeration values.
using Values = std::array<ValuePtr, 3>;
using Convert = bool (*)(ValuePtr* values);

// Loads the plugin, runs its conversions into `values`, and unloads it; says what went wrong, or
// nothing.
std::string LoadConvertUnload(Values& values) {
    void* plugin = dlopen(RUXA_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) return std::string("cannot load the plugin: ") + dlerror();
    auto const convert = reinterpret_cast<Convert>(dlsym(plugin, "RuxaTestPluginConvert"));
    bool const converted = convert && convert(values.data());
    dlclose(plugin);
    if (!converted) return "the plugin's conversions failed";
    if (void* still = dlopen(RUXA_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return "the plugin stays loaded after dlclose";
    }
    return "";
}

// A plugin that parses and converts enumeration values leaves the heap as it found it each time
// it goes, however often it comes back; the values it handed out outlive it.
TEST(Plugins, LoadedAgainAndAgainLeaveTheHeapAsTheyFoundIt) {
#ifdef RUXA_TEST_TSAN
    GTEST_SKIP() << "the heap is ThreadSanitizer's own, and it has no leak checker";
#endif
    constexpr int kLoads = 2000;
    // Room for a stray allocation: far less than one leaked allocation per load would take.
    constexpr std::size_t kSlack = 4096;
    // The first load makes what is made once for the program, and the loader keeps a little more
    // after each of its first few (five, here).
    for (int i = 0; i < 10; ++i) {
        Values values;
        ASSERT_EQ(LoadConvertUnload(values), "");
    }
#ifndef RUXA_TEST_ASAN
    std::size_t const before = HeapInUse();
#endif
    for (int i = 0; i < kLoads; ++i) {
        Values values;
        ASSERT_EQ(LoadConvertUnload(values), "") << "load " << i;
    }
#ifdef RUXA_TEST_ASAN
    // Under AddressSanitizer the loader itself keeps some hundred bytes per unload, so the heap's
    // figure says nothing; what an unloaded plugin left on the heap has nothing pointing to it
    // any more, which the leak checker sees.
    (void)kSlack;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks in " << kLoads << " loads";
#else
    std::size_t const after = HeapInUse();
    EXPECT_LE(after, before + kSlack) << "grew by " << after - before << " bytes in " << kLoads << " loads";
#endif

    Values values;
    ASSERT_EQ(LoadConvertUnload(values), "");
    EXPECT_EQ(Text(values[0]), "[\"REMOTE\", \"FILE\"]");
    EXPECT_EQ(Text(values[1]), "optional(\"FILE\")");
    EXPECT_EQ(Text(values[2]), "[map-entry{key: \"f\", value: \"FILE\"}]");
}

// A result object of the program's that a plugin answered holds nothing of the plugin: once the
// plugin is unloaded it is still copied, moved and released as any answered one is.
TEST(Plugins, AResultObjectAPluginAnsweredOutlivesThePlugin) {
    using Result = Ruxa::AsyncResult<int64_t>;
    int64_t got = 0;
    Result const result{Result::Callback([&got](auto const& v, auto const&, auto const&) { got = v ? *v : -1; })};
    void* plugin = dlopen(RUXA_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(plugin) << dlerror();
    auto const answer = reinterpret_cast<void (*)(Result const&)>(dlsym(plugin, "RuxaTestPluginAnswer"));
    ASSERT_TRUE(answer);
    answer(result);
    dlclose(plugin);
    EXPECT_EQ(got, 7);
    Result copy(result);
    Result moved(std::move(copy));
    copy = moved;
}

}  // namespace
