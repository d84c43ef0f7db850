#pragma once

// A one-answer-fits-all HTTP server on 127.0.0.1 for the geolocation client. It runs on the test's own
// thread: the client's local event loop serves it while the request waits.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class LocalHttpServer : public QObject
{
public:
    QByteArray response; ///< written whole to every request; empty: never answer
    QList<QByteArray> requests; ///< request heads received

    LocalHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_pending[socket] += socket->readAll();
                    if (!m_pending[socket].contains("\r\n\r\n") || response.isEmpty())
                        return;
                    requests << m_pending.take(socket);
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
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
