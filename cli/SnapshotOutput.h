#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class ConnPlatform;

/// What --snapshot was asked for, its options checked.
struct SnapshotRequest
{
    int family = 0; ///< AfAny, AfIPv4 or AfIPv6
    int type = 0;   ///< ConnTypeAll, ConnTypeTcp or ConnTypeUdp
    bool stats = false;
    std::string format = "tsv"; ///< tsv, json, html or xlsx (lower case)
    std::string outPath;        ///< the file system's bytes as typed; empty or "-" for standard output
};

/** @brief Reads the endpoints and writes them as asked; returns the exit status (1 when reading or writing failed). */
int WriteSnapshot(ConnPlatform& conns, const SnapshotRequest& request, FILE* out, FILE* err);

/** @brief Whether a text names an output format of --snapshot (tsv, json, html, xlsx). */
bool IsSnapshotFormat(std::string_view format);

/**
 * @brief Writes monitor-table texts (six per row, UTF-8) in a format to `outPath` (the file system's bytes), or to
 * `out` when it is empty or "-" (xlsx only when `out` is no terminal); messages go to `err`. Returns the exit status:
 * 0, 1 on a write failure, 2 on misuse. With numericFields, each row has that many more cells after its six: whole
 * numbers, or empty for none (JSON numbers and null). Html and xlsx come from the writers module.
 */
int WriteSnapshotTexts(std::vector<std::string> cells, std::string_view format, const std::string& outPath, FILE* out,
                       FILE* err, const std::vector<std::string>& numericFields = {});
