// Runs the 21-query batch of the DNS record query REPEATS times in one process and prints the microseconds it
// took, so the engine's own cost is measured without process start-up. Usage: bench_dns SERVER NAME REPEATS
#include "TProbeDNS.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_dns SERVER NAME REPEATS\n");
        return 2;
    }
    TProbeDNS dns(MakeLinuxDnsTransport());
    dns.setDNSServer(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int repeats = QByteArray(argv[3]).toInt();
    long answers = 0;
    long rows = 0;
    dns.OnResponse = [&](DnsProbe& s, int, const QString&, int status, const QString&, bool) {
        answers += status == 0;
        for (int i = 0; i < s.RecordCount(); ++i)
            for (int j = 0; j < s.RecordFieldCount(i); ++j) {
                s.setRecordFieldIndex(i, j);
                rows += !s.RecordFieldValue(i).isNull();
            }
    };
    QElapsedTimer clock;
    clock.start();
    try {
        for (int r = 0; r < repeats; ++r)
            for (int code = 0; code < DnsQueryTypeCodeCount; ++code) {
                dns.setQueryTypeCode(uint8_t(code));
                dns.Query(name);
            }
    } catch (const EProbeDNS& e) {
        std::fprintf(stderr, "bench_dns: %s\n", e.what());
        return 1;
    }
    const qint64 us = clock.nsecsElapsed() / 1000;
    if (answers != long(repeats) * DnsQueryTypeCodeCount) {
        std::fprintf(stderr, "bench_dns: %ld of %d answers were NOERROR\n", answers, repeats * DnsQueryTypeCodeCount);
        return 1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(us), rows);
    return 0;
}
