#pragma once

#include <string>

/** @brief "dd.MM.yyyy HH:mm:ss" of a local time given as days since 1899-12-30; the time is left out at midnight. */
std::string DaysToDateTimeText(double days);

/** @brief The local time now as days since 1899-12-30 with the time of day as fraction. */
double CurrentDays();
