#pragma once

#include <QString>

#include <cstdint>

/** @brief A byte count in human units with at most three digits ("0 B", "512 B", "1.50 kB", "23.4 MB", ...; powers
 * of 1000): a count that rounds up to 1000 of one unit is shown in the next ("999.6 kB" is "1.00 MB"). */
QString HumanBytes(double bytes);

/** @brief A rate in human units ("1.5 kB/s"). */
QString HumanRate(double bytesPerSecond);

/** @brief A round-trip time in microseconds as milliseconds ("0.052 ms", "12.3 ms"), from 999.5 ms on as seconds
 * ("1.23 s"). */
QString HumanRtt(uint32_t microseconds);
