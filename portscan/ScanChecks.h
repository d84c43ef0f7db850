#pragma once

#include "TextToInt.h"

#include <QString>
#include <QStringList>

#include <vector>

/** @brief Whether the whole text is a dotted IPv4 address (numbers 0 to 255 without leading zeros). */
bool IsValidIPv4(const QString& text);

/** @brief Whether the whole text is dot-separated labels of letters, digits and inner hyphens. */
bool IsValidHostName(const QString& text);

/** @brief Whether the text is an integer from 1 to 65536 (leading blanks and a sign allowed). */
bool IsValidPort(const QString& text);

/// Which ports a scan probes.
enum class ScanMode { Range, PortList, KnownPorts };

/// The criteria of a scan as the user gave them.
struct ScanCriteria
{
    QString host;
    int portFrom = 1;
    int portTo = 1;
    ScanMode mode = ScanMode::Range;
    QString portList;
};

/// What is wrong with criteria, in the order they are checked.
enum class CriteriaError { None, Host, PortFrom, PortTo, PortList, HostRange, PortOrder };

/** @brief The message shown for a criteria error. */
QString CriteriaErrorText(CriteriaError error);

/// The hosts and ports a scan probes, in order.
struct ScanPlan
{
    QStringList hosts;      ///< one host, or the addresses of a range
    bool isRange = false;   ///< an address range: the host bar runs and Stop ends the log differently
    std::vector<int> ports; ///< the port of every index from the first to the last
    QString header;         ///< the first log line of the mode
};

/** @brief The criteria without blanks around the host and the port list. */
ScanCriteria TrimmedCriteria(const ScanCriteria& criteria);

/**
 * @brief Checks criteria (trimmed first, and each port-list item too) and plans their scan. A text that begins with an
 * IPv4 address and a "-" is an address range: "a.b.c.d-e" with d <= e <= 255 covers a.b.c.d to a.b.c.e, any other such
 * text is refused; every other valid text is one host. A range of ports must not run backwards.
 */
CriteriaError PlanScan(const ScanCriteria& criteria, ScanPlan& plan);
