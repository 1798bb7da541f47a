/* SPDX-License-Identifier: MIT */
// The order velmo play takes its files in with --shuffle.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

// The generator of the shuffles, seeded once per thread from the system.
std::mt19937& playOrder_Generator();

// Puts the items in a random order, a different one on each call.
template <typename T>
void playOrder_Shuffle(std::vector<T>& items) {
    std::shuffle(items.begin(), items.end(), playOrder_Generator());
}
