#pragma once

// A one-answer-fits-all HTTP server on 127.0.0.1 for the geolocation client. It runs on the test's own
// thread: the client's local event loop serves it while the request waits.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class LocalHttpServer : public QObject
{
public:
    QByteArray response;        ///< written whole to every request; empty: never answer
    QList<QByteArray> requests; ///< request heads received
    int connections = 0;        ///< connections accepted, answered or not
    int dripMs = 0;             ///< above 0: the head at once, then the body one byte per this many ms

    LocalHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_pending[socket] += socket->readAll();
                    if (!m_pending[socket].contains("\r\n\r\n") || response.isEmpty())
                        return;
                    requests << m_pending.take(socket);
                    if (dripMs > 0) {
                        drip(socket);
                        return;
                    }
                    socket->write(response);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray hostAndPort() const { return "127.0.0.1:" + QByteArray::number(port()); }

    /** @brief A complete HTTP/1.1 answer with a body. */
    static QByteArray answer(const QByteArray& body, const QByteArray& contentType = "application/json; charset=utf-8",
                             const QByteArray& status = "200 OK")
    {
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    void drip(QTcpSocket* socket)
    {
        const qsizetype head = response.indexOf("\r\n\r\n") + 4;
        socket->write(response.left(head));
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, at = head]() mutable {
            if (at >= response.size() || socket->state() != QAbstractSocket::ConnectedState) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(response.mid(at++, 1));
        });
        timer->start(dripMs);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
