#include "KnownPorts.h"

#include "TextToInt.h"

#include <algorithm>
#include <iterator>

namespace {

struct KnownPort
{
    int port;
    const char* description;
};

// Ascending by port, for the binary search. The texts are the program's own, misspellings included.
constexpr KnownPort knownPorts[] = {
    {1, " TCP Port Service Multiplexer (TCPMUX)"},
    {5, " Remote Job Entry (RJE)"},
    {7, " Echo Protocol"},
    {13, " Daytime"},
    {18, " Message Send Protocol (MSP)"},
    {20, " File Transfer Protocol-Data (FTP-DATA)"},
    {21, " File Transfer Protocol-Control (FTP)"},
    {22, " SSH"},
    {23, " Telnet"},
    {25, " Simple Mail Transfer Protocol (SMTP)"},
    {29, " MSG ICP"},
    {37, " Time"},
    {39, " Resource Location Protocol"},
    {42, " Host Name Server (Nameserv)"},
    {43, " WhoIs"},
    {49, " Login Host Protocol (Login)"},
    {53, " Domain Name Server (DNS)"},
    {67, " Bootstrap Protocol Server"},
    {68, " Bootstrap Protocol Client"},
    {69, " Trivial File Transfer Protocol (TFTP)"},
    {70, " Gopher Services"},
    {79, " Finger"},
    {80, " Hypertext Text Transfer Protocol (HTTP)"},
    {88, " Kerberos"},
    {101, " NIC Host Name Server"},
    {102, " ISO-TSAP Class 0"},
    {103, " X.400 Standard"},
    {107, " Remote Telnet Service"},
    {108, " SNA Gateway Access Server"},
    {109, " Post Office Protocol - Version 2 (POP2)"},
    {110, " Post Office Protocol - Version 3 (POP3)"},
    {111, " SUN Remote Procedure Call (rpcbind)"},
    {113, " Authentication Sevice"},
    {115, " Simple File Transfer Protocol (SFTP)"},
    {117, " UUCP Path Service"},
    {118, " SQL Services"},
    {119, " Network News Transfer Protocol (NNTP)"},
    {123, " Network Time Protocol"},
    {135, " DCE endpoint resolution"},
    {137, " NetBIOS Name Service"},
    {138, " NETBIOS Datagram Service"},
    {139, " Shared Network Folder"},
    {143, " Internet Message Access Protocol, Version 4 (IMAP)"},
    {150, " NetBIOS Session Service"},
    {156, " SQL Server"},
    {158, " PC Mail Server"},
    {161, " Simple Network Management Protocol (SNMP)"},
    {162, " SNMP Trap"},
    {170, " Network PostScript"},
    {179, " Border Gateway Protocol (BGP)"},
    {190, " Gateway Access Control Protocol (GACP)"},
    {194, " Internet Relay Chat (IRC)"},
    {197, " Directory Location Service (DLS)"},
    {213, " IPX over IP"},
    {389, " Lightweight Directory Access Protocol (LDAP)"},
    {396, " Novell Netware over IP"},
    {443, " Hypertext Transfer Protocol Secure (HTTPS)"},
    {444, " Simple Network Paging Protocol (SNPP)"},
    {445, " Microsoft CIFS"},
    {458, " Apple QuickTime"},
    {464, " Kerberos (v5)"},
    {500, " Internet Key Exchange (IPSec)"},
    {512, " Remote Process Execution"},
    {513, " Remote Login"},
    {514, " Automatic Authentication"},
    {515, " Printer Spooler"},
    {520, " Extended File Name Server"},
    {525, " Timeserver"},
    {526, " Newdate"},
    {530, " RPC"},
    {531, " IRC Chat"},
    {532, " Readnews"},
    {540, " Uucpd"},
    {543, " Kerberos login"},
    {544, " Kerberos remote shell"},
    {546, " DHCP Client"},
    {547, " DHCP Server"},
    {550, " New-who"},
    {556, " Rfs Server"},
    {563, " SNEWS"},
    {569, " MSN"},
    {631, " Internet Printing Protocol (IPP)"},
    {636, " LDAP over TLS/SSL"},
    {749, " Kerberos administration"},
    {1080, " Socks"},
    {1433, " Microsoft SQL Server"},
    {1434, " Microsoft SQL Monitor"},
    {2049, " Network File System "},
    {3050, " Interbase/Firebird"},
    {3306, " MySQL database system"},
    {3389, " Microsoft Terminal Server"},
    {4000, " RemoteAnything"},
    {5000, " Universal Plug and Play (UPnP)"},
    {5001, " commplex-link"},
    {5900, " VNC"},
    {8080, " http-alt"},
    {9100, " HP JetDirect"},
    {9200, " WAP connectionless session service"},
    {9981, " TVHeadend HTTP server (web interface)"},
    {9982, " TVHeadend HTSP server (Streaming protocol)"},
};

// The drop-down shows its own text for these ports.
constexpr KnownPort listTexts[] = {
    {20, "20   - File Transfer Protoco l- Data (FTP-DATA)"},
    {21, "21   - File Transfer Protoco l- Contro (FTP)"},
    {102, "102  - ISO- TSAP Class 0"},
    {109, "109  - Post Office Protocol -  Version 2 (POP2)"},
    {110, "110  - Post Office Protocol -  Version 3 (POP3)"},
    {550, "550  - New- who"},
    {5001, "5001 - commplex- link"},
    {8080, "8080 - http- alt"},
};

QStringList buildListItems()
{
    QStringList items{QString()};
    for (const KnownPort& k : knownPorts) {
        if (k.port == 5900 || k.port == 9981 || k.port == 9982)
            continue;
        const auto own = std::find_if(std::begin(listTexts), std::end(listTexts),
                                      [&](const KnownPort& l) { return l.port == k.port; });
        if (own != std::end(listTexts))
            items << QString::fromLatin1(own->description);
        else
            items << QString::number(k.port).leftJustified(5) + QLatin1Char('-') + QString::fromLatin1(k.description);
    }
    return items;
}

} // namespace

QString KnownPortDescription(int port)
{
    const auto it = std::lower_bound(std::begin(knownPorts), std::end(knownPorts), port,
                                     [](const KnownPort& k, int p) { return k.port < p; });
    if (it == std::end(knownPorts) || it->port != port)
        return QString();
    return QString::fromLatin1(it->description);
}

const QStringList& KnownPortsListItems()
{
    static const QStringList items = buildListItems();
    return items;
}

int KnownPortsItemPort(const QString& item)
{
    const qsizetype dash = item.indexOf(QLatin1Char('-'));
    QString number = dash < 0 ? item : item.left(dash);
    while (!number.isEmpty() && number.back().unicode() <= ' ')
        number.chop(1);
    int port = 0;
    return TextToInt(number, port) ? port : 0;
}
