#pragma once
// A repeatable test signal: n samples uniform in [-1, 1) from a seed.

#include <cstddef>
#include <random>
#include <vector>

namespace zemtest {

inline std::vector<double> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x)
        v = dist(rng);
    return x;
}

}  // namespace zemtest
