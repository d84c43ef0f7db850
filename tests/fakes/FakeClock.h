#pragma once

#include "Clock.h"

/// A clock that moves only when the test says so.
class FakeClock : public Clock
{
public:
    qint64 now = 1000000;
    qint64 nowMs() const override { return now; }
    void advance(qint64 ms) { now += ms; }
};
