#pragma once

// The writers of the formats that need the toolkit (the HTML page and the workbook) sit in a module of their own,
// which a program without the toolkit loads only when one of these formats is asked for.

#include <cstddef>
#include <string>
#include <vector>

/// The module's file, beside the program's other modules.
inline constexpr char kWritersModuleFile[] = "linkwatch-writers.so";
/// The name of its entry (WriteTableFunction), looked up at run time.
inline constexpr char kWriteTableSymbol[] = "linkwatch_write_table";

/**
 * @brief Writes a table of UTF-8 texts (`names.size()` cells per row) as `format` ("html" or "xlsx") straight to
 * the file at `path` (the file system's bytes; the caller's temporary file, see SafeWriteBytesWith), with exactly the
 * bytes the window's exports write: fields from `firstNumeric` on hold whole numbers, right-aligned in the page
 * (an empty one is an empty cell). False with the reason in `why` on failure or for another format.
 */
using WriteTableFunction = bool (*)(const char* format, const std::vector<std::string>& names,
                                    const std::vector<std::string>& cells, size_t firstNumeric, const std::string& path,
                                    std::string& why);

extern "C" __attribute__((visibility("default"))) bool
linkwatch_write_table(const char* format, const std::vector<std::string>& names, const std::vector<std::string>& cells,
                      size_t firstNumeric, const std::string& path, std::string& why);
