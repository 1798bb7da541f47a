/* SPDX-License-Identifier: MIT */
// No exception leaves an entry of the C interface: a C caller cannot catch
// one, and a host would crash. The only exceptions the engine can raise are
// allocation failures of its growing storage; an entry that meets one gives
// its failure result instead.
#pragma once

#include <utility>

template <class Result, class Body>
Result api_Guard(Result onFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}
