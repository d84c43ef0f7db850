#include "Clock.h"

#include <time.h>

namespace {
class SteadyClock final : public Clock
{
public:
    long long nowMs() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (long long)(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};
} // namespace

Clock& Clock::steady()
{
    static SteadyClock clock;
    return clock;
}
