// The one way the engines pick a variant of a function for the CPU they run
// on: at the first call, without any static constructor.
#pragma once

#include <atomic>

template <typename Signature, auto Choose>
class RuntimeChoice;

// RuntimeChoice<R(A...), Choose> starts out pointing at a stub. The stub
// asks Choose once which variant this CPU runs best, puts it in its own
// place and runs it; every later call goes straight to the variant. The
// atomic is relaxed: threads may race only to store the same answer, and a
// test may set the variant with use().
template <typename R, typename... A, auto Choose>
class RuntimeChoice<R(A...), Choose> {
public:
    using Variant = R (*)(A...);

    static R call(A... arguments) { return active.load(std::memory_order_relaxed)(arguments...); }

    static void use(Variant variant) { active.store(variant, std::memory_order_relaxed); }

private:
    static R first_call(A... arguments) {
        const Variant chosen = Choose();
        use(chosen);
        return chosen(arguments...);
    }

    static inline constinit std::atomic<Variant> active{first_call};
};
