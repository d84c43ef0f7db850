#pragma once

#include <initializer_list>
#include <string>

/**
 * @brief Allows the process from now on only the system calls the helper makes, each as narrow as its
 * arguments allow; any other call ends the process at once (SIGSYS). alsoAllowed: calls of a test driver
 * around the helper's code (a fuzzer's engine). false with why when the filter could not be installed.
 */
bool InstallHelperSeccomp(std::string& why, std::initializer_list<int> alsoAllowed = {});
