// Built with -std=c++17, which the headers must refuse: the first error, which stops the build,
// must be theirs and say that C++20 is needed. Under C++20 the same header compiles: the control
// build of refused.cpp includes it.
#include <ruxa/packages/std.h>
