/* SPDX-License-Identifier: MIT */
// The order velmo play takes its files in with --shuffle.
#pragma once

#include <string>
#include <vector>

// Puts the files in a random order, a different one on each call.
void playOrder_Shuffle(std::vector<std::string>& files);
