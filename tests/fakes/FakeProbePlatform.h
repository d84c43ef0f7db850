#pragma once

#include "ProbePlatform.h"

#include <QList>
#include <QStringList>

/// Echo replies and trace hops as a test scripts them; records what was asked.
class FakeProbePlatform : public ProbePlatform
{
public:
    struct Echo
    {
        int code = 0; ///< non-zero: the echo fails with this code and `error`
        QString error;
        EchoResult result;
    };
    static Echo reply(int ms, const QString& source) { return {0, QString(), {true, source, ms}}; }
    static Echo lost() { return {}; }
    static Echo failure(int code, const QString& error) { return {code, error, {}}; }

    QList<Echo> echoes; ///< popped front; when empty, echoes are lost
    int resolveCode = 0; ///< non-zero: every host fails to resolve with this code and resolveError
    QString resolveError;
    QList<TraceHop> hops; ///< reported by trace() in order
    int traceCode = 0; ///< returned by trace() after the hops, with traceError
    QString traceError;
    QStringList resolved; ///< hosts asked, in order
    int idleCalls = 0;

    int resolve(const QString& host, QHostAddress& address, QString& error) override
    {
        resolved << host;
        if (resolveCode != 0) {
            error = resolveError;
            return resolveCode;
        }
        address = QHostAddress(host);
        return 0;
    }
    int echo(const QHostAddress&, int, int, const IdleHook& idle, EchoResult& result, QString& error) override
    {
        if (idle) {
            idle();
            ++idleCalls;
        }
        const Echo next = echoes.isEmpty() ? Echo() : echoes.takeFirst();
        result = next.result;
        error = next.error;
        return next.code;
    }
    int trace(const QHostAddress&, const TraceLimits&, const IdleHook& idle,
              const std::function<void(int, const TraceHop&)>& onHop, QString& error) override
    {
        for (int i = 0; i < hops.size(); ++i) {
            if (idle) {
                idle();
                ++idleCalls;
            }
            onHop(i, hops.at(i));
        }
        error = traceError;
        return traceCode;
    }
};
