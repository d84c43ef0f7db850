#pragma once

// A route of four network namespaces built with ip(8): client - router 1 - router 2 - target, joined by veth
// pairs, IPv4 and IPv6, with ICMP rate limits off so that repeated probes always get their answers.
// Names carry the process id, and everything goes when the object does.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class NetnsChain
{
public:
    // Addresses each hop answers from, as the client sees them.
    static constexpr const char* kRouter1V4 = "10.199.1.1";
    static constexpr const char* kRouter2V4 = "10.199.2.2";
    static constexpr const char* kTargetV4 = "10.199.3.2";
    static constexpr const char* kRouter1V6 = "fd99:1::1";
    static constexpr const char* kRouter2V6 = "fd99:2::2";
    static constexpr const char* kTargetV6 = "fd99:3::2";

    NetnsChain()
    {
        const QString id = QString::number(::getpid());
        client = QStringLiteral("lwdc") + id;
        router1 = QStringLiteral("lwdr1") + id;
        router2 = QStringLiteral("lwdr2") + id;
        target = QStringLiteral("lwdt") + id;
        m_ok = build();
        if (!m_ok && m_error.isEmpty())
            m_error = QStringLiteral("ip(8) could not build the namespaces");
    }
    ~NetnsChain()
    {
        for (const QString& ns : {client, router1, router2, target})
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
    }
    NetnsChain(const NetnsChain&) = delete;
    NetnsChain& operator=(const NetnsChain&) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    /** @brief Runs a program inside a namespace; true when it exits with 0. */
    static bool exec(const QString& ns, const QStringList& command)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    /** @brief Adds nft rules in a namespace (one nft command per text, split at blanks). */
    static bool nft(const QString& ns, const QStringList& commands)
    {
        for (const QString& c : commands)
            if (!exec(ns, QStringList{QStringLiteral("nft")} + c.split(QLatin1Char(' '), Qt::SkipEmptyParts)))
                return false;
        return true;
    }

    QString client, router1, router2, target;

private:
    static bool ip(const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; }
    bool build()
    {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("network namespaces need root");
            return false;
        }
        for (const QString& ns : {client, router1, router2, target})
            if (!ip({QStringLiteral("netns"), QStringLiteral("add"), ns})) {
                m_error = QStringLiteral("ip netns add failed (no CAP_SYS_ADMIN or no iproute2)");
                return false;
            }
        // Link-local addresses skip duplicate detection, so neighbour discovery works from the first probe.
        for (const QString& ns : {client, router1, router2, target})
            if (!exec(ns, {QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.ipv4.icmp_ratelimit=0"),
                           QStringLiteral("net.ipv6.icmp.ratelimit=0"), QStringLiteral("net.ipv6.conf.all.accept_dad=0"),
                           QStringLiteral("net.ipv6.conf.default.accept_dad=0")}))
                return false;
        // link i joins namespaces[i] (a<i>) and namespaces[i+1] (b<i>), on 10.199.<i+1>.0/24 and fd99:<i+1>::/64
        const QStringList chain{client, router1, router2, target};
        for (int i = 0; i < 3; ++i) {
            const QString a = QStringLiteral("a%1").arg(i), b = QStringLiteral("b%1").arg(i);
            if (!ip({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("netns"), chain[i],
                     QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), b,
                     QStringLiteral("netns"), chain[i + 1]}))
                return false;
            // The side towards the client is .1 on the routers' links, except the client's own link.
            const bool leftIsRouter = i > 0;
            const QString left = leftIsRouter ? QStringLiteral("1") : QStringLiteral("2");
            const QString right = leftIsRouter ? QStringLiteral("2") : QStringLiteral("1");
            if (!addr(chain[i], a, i, left) || !addr(chain[i + 1], b, i, right))
                return false;
        }
        for (const QString& ns : chain)
            if (!exec(ns, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                           QStringLiteral("up")}))
                return false;
        for (const QString& ns : {router1, router2})
            if (!exec(ns, {QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.ipv4.ip_forward=1"),
                           QStringLiteral("net.ipv6.conf.all.forwarding=1")}))
                return false;
        return route(client, QStringLiteral("default"), QStringLiteral("10.199.1.1"), QStringLiteral("fd99:1::1"),
                     QStringLiteral("default")) &&
               route(router1, QStringLiteral("10.199.3.0/24"), QStringLiteral("10.199.2.2"), QStringLiteral("fd99:2::2"),
                     QStringLiteral("fd99:3::/64")) &&
               route(router2, QStringLiteral("10.199.1.0/24"), QStringLiteral("10.199.2.1"), QStringLiteral("fd99:2::1"),
                     QStringLiteral("fd99:1::/64")) &&
               route(target, QStringLiteral("default"), QStringLiteral("10.199.3.1"), QStringLiteral("fd99:3::1"),
                     QStringLiteral("default"));
    }
    bool addr(const QString& ns, const QString& dev, int link, const QString& host)
    {
        const QString v4 = QStringLiteral("10.199.%1.%2/24").arg(link + 1).arg(host);
        const QString v6 = QStringLiteral("fd99:%1::%2/64").arg(link + 1).arg(host);
        return exec(ns, {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), v4, QStringLiteral("dev"), dev}) &&
               exec(ns, {QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"), v6,
                         QStringLiteral("dev"), dev, QStringLiteral("nodad")}) &&
               exec(ns, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), dev, QStringLiteral("up")});
    }
    bool route(const QString& ns, const QString& to4, const QString& via4, const QString& via6, const QString& to6)
    {
        return exec(ns, {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"), to4, QStringLiteral("via"), via4}) &&
               exec(ns, {QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("add"), to6,
                         QStringLiteral("via"), via6});
    }

    bool m_ok = false;
    QString m_error;
};

/// Moves the calling thread into a named network namespace for the life of the object.
class InNamespace
{
public:
    explicit InNamespace(const QString& ns)
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int fd = ::open(QStringLiteral("/run/netns/%1").arg(ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        m_ok = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~InNamespace()
    {
        if (m_home >= 0) {
            ::setns(m_home, CLONE_NEWNET);
            ::close(m_home);
        }
    }
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};
