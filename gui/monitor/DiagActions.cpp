// Ping, Traceroute, Geolocation IP Address and DNS Record Query: the row diagnostics that fill the result window.
#include "DiagTranscripts.h"
#include "DnsProbe.h"
#include "GeoIPLookup.h"
#include "TFrmLinkwatchT.h"

#include "DnsMessage.h"
#include "TFrmResultT.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"

#include <QAction>
#include <QCoreApplication>

#include <exception>

namespace {

// An error a command does not catch ends it in an error box with its message.
template <typename Command> void showingErrors(UiSeam& seam, Command command)
{
    try {
        command();
    } catch (const std::exception& e) {
        seam.message(MsgKind::Error, QString::fromUtf8(e.what()));
    }
}

// While a probe waits, the windows keep painting; clicks and keys wait until it is done.
void keepPainting()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void TFrmLinkwatchT::initDiagnostics()
{
    if (ProbePlatform* probes = m_platforms.probes) {
        ProbePing1 = std::make_unique<TProbePing>(*probes);
        ProbePing1->Idle = keepPainting;
        ProbeTraceRoute1 = std::make_unique<TProbeTraceRoute>(*probes, 30, 1, 2);
        ProbeTraceRoute1->Idle = keepPainting;
        ProbeTraceRoute1->OnHop = [this](TProbeTraceRoute& sender, int hopNumber, const QString& address,
                                         int duration) { ProbeTraceRoute1Hop(&sender, hopNumber, address, duration); };
    }
    dns1 = m_platforms.dns;
    if (dns1)
        dns1->OnResponse = [this](DnsProbe& sender, int requestId, const QString& domain, int statusCode,
                                  const QString& description, bool authoritative) {
            dns1Response(&sender, requestId, domain, statusCode, description, authoritative);
        };
    FrmResultT = new TFrmResultT(seam(), this);

    m_ping->setEnabled(ProbePing1 != nullptr);
    m_traceroute->setEnabled(ProbeTraceRoute1 != nullptr);
    m_geolocation->setEnabled(true);
    m_dnsRecordQuery->setEnabled(dns1 != nullptr);
    connect(m_ping, &QAction::triggered, this, &TFrmLinkwatchT::PingClick);
    connect(m_traceroute, &QAction::triggered, this, &TFrmLinkwatchT::TracerouteClick);
    connect(m_geolocation, &QAction::triggered, this, &TFrmLinkwatchT::GeolocationClick);
    connect(m_dnsRecordQuery, &QAction::triggered, this, &TFrmLinkwatchT::DnsRecordQueryClick);
}

void TFrmLinkwatchT::PingClick()
{
    const SelectedRow row = selectedRow();
    if (ProbePing1 && CheckIP(row))
        showingErrors(seam(), [&] { MyPing(row.address); });
}

void TFrmLinkwatchT::TracerouteClick()
{
    const SelectedRow row = selectedRow();
    if (ProbeTraceRoute1 && CheckIP(row))
        showingErrors(seam(), [&] { MyTraceroute(row.address); });
}

void TFrmLinkwatchT::MyPing(const QString& HOST)
{
    FrmResultT->showTextMode(QStringLiteral("Ping ") + HOST, MemoColours::WhiteOnBlack, false);
    PingTranscript(*ProbePing1, HOST, [this](const QString& line) { FrmResultT->appendLine(line); });
}

void TFrmLinkwatchT::MyTraceroute(const QString& HOST)
{
    FrmResultT->showTextMode(QStringLiteral("Traceroute ") + HOST, MemoColours::WhiteOnBlack, false);
    TraceTranscript(*ProbeTraceRoute1, HOST, [this](const QString& line) { FrmResultT->appendLine(line); });
}

void TFrmLinkwatchT::ProbeTraceRoute1Hop(TProbeTraceRoute*, int HopNumber, const QString& HostAddress, int Duration)
{
    FrmResultT->appendLine(TraceHopLine(HopNumber, HostAddress, Duration));
}

void TFrmLinkwatchT::GeolocationClick()
{
    const SelectedRow row = selectedRow();
    if (!CheckIP(row))
        return;
    const QString& IP = row.address;
    showingErrors(seam(), [&] {
        const GeoAnswer answer = GeoIPLookup(IP);
        if (answer.text(QStringLiteral("status")) != QLatin1String("success")) {
            seam().message(MsgKind::Information,
                           QStringLiteral("Geolocation IP error: ") + answer.text(QStringLiteral("message")));
            return;
        }
        FrmResultT->showTextMode(QStringLiteral("Geolocation IP Address ") + IP, MemoColours::BlackOnWhite, true);
        GeoTranscript(answer, QStringLiteral("Geolocation IP Address ") + IP,
                      [this](const QString& line) { FrmResultT->appendLine(line); });
        FrmResultT->setPlace(answer.lat, answer.lon); // checked by the lookup, before anything was shown
    });
}

void TFrmLinkwatchT::DnsRecordQueryClick()
{
    if (!dns1)
        return;
    const QString name = statusPanelText(1);
    if (name.trimmed().isEmpty())
        return;
    showingErrors(seam(), [&] {
        dns1->setDNSServer(QStringLiteral("8.8.8.8"));
        FrmResultT->showRecordMode(QStringLiteral("DNS Record Query ") + name);
        // An engine error stops the batch; the rows so far stay.
        for (int code = 0; code < DnsQueryTypeCodeCount; ++code) {
            dns1->setQueryTypeCode(uint8_t(code));
            dns1->Query(name);
        }
    });
}

void TFrmLinkwatchT::dns1Response(DnsProbe*, int RequestId, const QString&, int StatusCode, const QString&, bool)
{
    DnsRecordTable& table = *FrmResultT->DNS;
    DnsAnswerRows(*dns1, RequestId, StatusCode, [&table](const DnsAnswerRow& row) { table.append(row); });
}
