#pragma once

#include <cstdint>

/** @brief A monotonic millisecond counter that tests can replace. */
class Clock
{
public:
    virtual ~Clock() = default;
    /** @brief Milliseconds of a monotonic counter; only differences mean anything. */
    virtual long long nowMs() const = 0; // the width of the counters tests compare with

    /** @brief The process-wide steady clock. */
    static Clock& steady();
};
