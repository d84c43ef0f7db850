// The operating system's resolver: getaddrinfo, and getnameinfo for reverse look-ups.
#include "NameResolver.h"

#include <QUrl>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class SystemNameResolver final : public NameResolver
{
public:
    int resolve(const QString& name, bool reverse, TSocketFamily family, QStringList& answers) override
    {
        addrinfo hints{};
        hints.ai_flags = reverse ? AI_NUMERICHOST : 0;
        hints.ai_family = family == TSocketFamily::sfIPv4   ? AF_INET
                          : family == TSocketFamily::sfIPv6 ? AF_INET6
                                                            : AF_UNSPEC;
        hints.ai_protocol = IPPROTO_TCP;
        // Host names go to the resolver in their ASCII (punycode) form.
        const QByteArray host = reverse ? name.toLatin1() : QUrl::toAce(name);
        if (host.isEmpty())
            return EAI_NONAME;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.constData(), nullptr, &hints, &list);
        if (rc != 0)
            return rc;
        int result = 0;
        QStringList all, v4, v6;
        for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                continue;
            char buf[1025];
            const int flags = reverse ? 0 : NI_NUMERICHOST;
            const int err = getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, flags);
            if (err != 0) {
                result = err;
                break;
            }
            if (reverse) {
                // International names come back in their ACE form; show them as people write them.
                answers.append(QUrl::fromAce(QByteArray(buf), QUrl::IgnoreIDNWhitelist));
            } else {
                const QString text = QString::fromLatin1(buf);
                all.append(text);
                (ai->ai_family == AF_INET ? v4 : v6).append(text);
            }
        }
        freeaddrinfo(list);
        if (!reverse) {
            if (family == TSocketFamily::sfAnyIPv4)
                answers << v4 << v6;
            else if (family == TSocketFamily::sfAnyIPv6)
                answers << v6 << v4;
            else
                answers << all;
        }
        return result;
    }
};

} // namespace

QString NameResolver::localHostName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    return QString::fromLocal8Bit(host);
}

std::shared_ptr<NameResolver> NameResolver::system()
{
    static const auto resolver = std::make_shared<SystemNameResolver>();
    return resolver;
}
