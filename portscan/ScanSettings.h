#pragma once

#include <QString>

/// The port scanner's settings, kept in section "SETTINGS" of "PortScan.Ini".
struct ScanSettings
{
    bool showOnlyOpenPorts = false;
    bool saveHostHistory = true;
    int connectTimeout = 100; ///< milliseconds
};

/** @brief The settings file of a folder. */
QString ScanSettingsFile(const QString& folder);

/**
 * @brief Reads the settings: a missing file, section or key gives the default, a boolean is true for any
 * integer but 0, a value that is no integer gives the default; values are not range-checked.
 */
ScanSettings ReadIni(const QString& iniFile);

/**
 * @brief Writes the three keys at once through a temporary file renamed into place. Only the values of these
 * keys change (missing ones are added to the section); every other byte of the file stays as it was, line
 * endings and text in any encoding included. False with the reason in `error`.
 */
bool WriteIni(const QString& iniFile, bool showOnlyOpenPorts, bool saveHostHistory, int connectTimeout, QString* error);
