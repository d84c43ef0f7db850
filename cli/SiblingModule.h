#pragma once

#include <string>

/**
 * @brief Finds a symbol in a module installed beside the program (or in ../lib/linkwatch), found from the
 * program's own absolute path, never from the working folder; null with
 * the loader's reasons in `error` when it cannot.
 */
void* LoadSiblingSymbol(const char* module, const char* symbol, std::string* error);
