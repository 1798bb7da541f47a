// SPDX-License-Identifier: MIT
#include "play_order.h"

// The generator keeps its state between calls; threads need no lock.
std::mt19937& playOrder_Generator() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}
