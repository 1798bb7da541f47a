// SPDX-License-Identifier: MIT
#include "play_order.h"

#include <algorithm>
#include <random>

void playOrder_Shuffle(std::vector<std::string>& files) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::shuffle(files.begin(), files.end(), generator);
}
