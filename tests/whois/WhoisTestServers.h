// Whois servers on loopback addresses for tests and benchmarks, and a resolver that knows only their names.
#pragma once

#include "NameResolver.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>
#include <vector>

/// Answers every connection with a script: chunks (a pause between them), then close, hold or stream.
class LoopbackWhoisServer : public QObject
{
public:
    enum class End { Close, Hold, Stream };
    QList<QByteArray> chunks;
    int pauseMs = 0;
    End end = End::Close;
    QStringList queries; ///< query lines received, without CR LF
    int connections = 0;

    bool listen(const QString& address, quint16 port)
    {
        m_server.close();
        if (!m_server.listen(QHostAddress(address), port))
            return false;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++connections;
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received(s); });
            }
        });
        return true;
    }
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return m_server.serverAddress().toString(); }
    /// Open connections, for closing them at the end of a test.
    void closeAll()
    {
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
    }

private:
    void received(QTcpSocket* s)
    {
        if (s->property("asked").toBool())
            return;
        if (!s->canReadLine())
            return;
        s->setProperty("asked", true);
        queries << QString::fromUtf8(s->readLine()).chopped(2);
        sendFrom(s, 0);
    }
    void sendFrom(QPointer<QTcpSocket> s, int i)
    {
        if (!s || s->state() != QAbstractSocket::ConnectedState)
            return;
        if (i < chunks.size()) {
            s->write(chunks.at(i));
            s->flush();
            if (i + 1 < chunks.size() && pauseMs > 0) {
                QTimer::singleShot(pauseMs, this, [this, s, i] { sendFrom(s, i + 1); });
                return;
            }
            sendFrom(s, i + 1);
            return;
        }
        if (end == End::Close) {
            s->disconnectFromHost();
        } else if (end == End::Stream) {
            // Keeps 64 KiB queued until the client goes; bounded at 64 MiB in case it never does.
            static const QByteArray block(64 * 1024, 'x');
            auto* sent = new qint64(0);
            auto feed = [s, sent] {
                while (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < block.size() &&
                       *sent < 64LL * 1024 * 1024) {
                    s->write(block);
                    *sent += block.size();
                }
            };
            connect(s, &QTcpSocket::bytesWritten, s, feed);
            connect(s, &QObject::destroyed, [sent] { delete sent; });
            feed();
        }
    }

    QTcpServer m_server;
};

/// Whois servers on 127.0.0.2, 127.0.0.3, ... all on one port, so a client set to that port reaches each by name.
class LoopbackWhoisServers
{
public:
    std::vector<std::unique_ptr<LoopbackWhoisServer>> servers;

    bool start(int count)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            servers.clear();
            bool ok = true;
            quint16 port = 0;
            for (int i = 0; i < count && ok; ++i) {
                auto s = std::make_unique<LoopbackWhoisServer>();
                ok = s->listen(QStringLiteral("127.0.0.%1").arg(2 + i), port);
                port = s->port();
                servers.push_back(std::move(s));
            }
            if (ok)
                return true;
        }
        return false;
    }
    quint16 port() const { return servers.front()->port(); }
    LoopbackWhoisServer& operator[](int i) { return *servers.at(size_t(i)); }
    /// An address on the same port where nothing listens.
    static QString refusingAddress() { return QStringLiteral("127.0.0.250"); }
};

/// Knows only the names it is told (each to its addresses, in order); every other name is not found.
class LoopbackResolver : public NameResolver
{
public:
    void set(const QString& name, const QString& address) { set(name, QStringList{address}); }
    void set(const QString& name, const QStringList& addresses)
    {
        std::lock_guard lock(m_mutex);
        m_names[name] = addresses;
    }
    /// Answers for this name only after a pause, as a slow resolver would.
    void setDelay(const QString& name, int ms)
    {
        std::lock_guard lock(m_mutex);
        m_delays[name] = ms;
    }
    QStringList asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    int resolve(const QString& name, bool, TSocketFamily, QStringList& answers) override
    {
        int delay = 0;
        {
            std::lock_guard lock(m_mutex);
            delay = m_delays.value(name);
        }
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard lock(m_mutex);
        m_asked << name;
        if (!m_names.contains(name))
            return EAI_NONAME;
        answers << m_names.value(name);
        return 0;
    }

private:
    mutable std::mutex m_mutex;
    QHash<QString, QStringList> m_names;
    QHash<QString, int> m_delays;
    QStringList m_asked;
};
