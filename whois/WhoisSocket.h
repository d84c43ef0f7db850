#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

/**
 * @brief One non-blocking TCP connection driven by the owning thread's event loop. It keeps no receive
 * buffer of its own: the owner reads what is waiting when told. Errors are errno values.
 */
class WhoisSocket : public QObject
{
    Q_OBJECT
public:
    /** @brief Connect finished: 0, or the errno of the failed attempt. */
    using ConnectedHandler = std::function<void(int error)>;
    /** @brief Data, the peer's end or an error is waiting to be read. */
    using ReadableHandler = std::function<void()>;
    /** @brief Sending failed with an errno value; the connection is unusable. */
    using SendFailedHandler = std::function<void(int error)>;

    explicit WhoisSocket(QObject* parent = nullptr);
    ~WhoisSocket() override;

    void setOnConnected(ConnectedHandler handler) { m_onConnected = std::move(handler); }
    void setOnReadable(ReadableHandler handler) { m_onReadable = std::move(handler); }
    void setOnSendFailed(SendFailedHandler handler) { m_onSendFailed = std::move(handler); }

    /** @brief Whether a text is a numeric IPv4 or IPv6 address. */
    static bool isNumericAddress(const QString& text);

    /** @brief Starts connecting to a numeric address; 0 when under way, else the errno of the failure. */
    int connectTo(const QString& address, quint16 port);
    /** @brief Queues bytes; they are sent as the connection takes them. */
    void send(const QByteArray& bytes);
    /**
     * @brief Reads at most @p max bytes: the count read, 0 at the peer's end, -1 when nothing is waiting,
     * or -2 with @p error set.
     */
    qint64 read(char* buffer, qint64 max, int* error);
    /** @brief Closes at once without a report; unsent bytes are dropped. */
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    void writable();
    void flush();

    int m_fd = -1;
    bool m_connecting = false;
    QByteArray m_pending;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    ConnectedHandler m_onConnected;
    ReadableHandler m_onReadable;
    SendFailedHandler m_onSendFailed;
};
