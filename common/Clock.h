#pragma once

#include <QtGlobal>

/** @brief A monotonic millisecond counter that tests can replace. */
class Clock
{
public:
    virtual ~Clock() = default;
    /** @brief Milliseconds of a monotonic counter; only differences mean anything. */
    virtual qint64 nowMs() const = 0;

    /** @brief The process-wide steady clock. */
    static Clock& steady();
};
