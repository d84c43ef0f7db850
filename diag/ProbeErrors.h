#pragma once

#include <QString>

#include <stdexcept>

/**
 * @brief Failure of a probe engine. The message reads "<number>: <description>", so callers can print it
 * as it stands; the number is also kept on its own.
 */
class EProbe : public std::runtime_error
{
public:
    EProbe(int code, const QString& description)
        : std::runtime_error(QStringLiteral("%1: %2").arg(code).arg(description).toStdString()), m_code(code)
    {
    }
    /** @brief The error number of the message. */
    int code() const { return m_code; }
    /** @brief The whole message as text. */
    QString message() const { return QString::fromUtf8(what()); }

private:
    int m_code;
};

/// Failure of the ping engine.
class EProbePing : public EProbe
{
public:
    using EProbe::EProbe;
};

/// Failure of the traceroute engine.
class EProbeTraceRoute : public EProbe
{
public:
    using EProbe::EProbe;
};

/// Failure of the DNS engine (no answer in time, no server, a malformed answer).
class EProbeDNS : public EProbe
{
public:
    using EProbe::EProbe;
};
