#pragma once

#include <algorithm>
#include <vector>

/** @brief The middle value of @p v (the upper of the two middle ones for an even count); @p v must not be empty. */
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
