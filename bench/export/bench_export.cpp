// Each export writer on a monitor table of 50,000 rows (or the count given), best and median of
// several runs, and the JSON writer beside QJsonDocument's compact output of the same array.
#include "CommonFunctions.h"
#include "ExportActions.h"
#include "HtmlWriter.h"
#include "JsonText.h"
#include "JsonWriter.h"
#include "MonitorTexts.h"
#include "MonitorTableModel.h"
#include "SafeWrite.h"
#include "SafeWriteCore.h"
#include "XlsxWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

TConnRows makeRows(int count)
{
    static const char* const programs[] = {"/usr/bin/firefox-esr", "/usr/sbin/nginx", "/usr/bin/caf\xc3\xa9-daemon",
                                           "/opt/Tom & Jerry/bin/server", "Err: Access is denied."};
    TConnRows rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        TConnInfo c;
        const bool udp = i % 5 == 4;
        const bool v6 = i % 7 == 3;
        c.Protocol = SharedFromQt(QString::fromLatin1(udp ? (v6 ? "UDP6" : "UDP") : (v6 ? "TCP6" : "TCP")));
        c.State = udp ? -1 : 1 + i % 12;
        c.LocalAddr = SharedFromQt(v6 ? QStringLiteral("fe80::1c2b:%1ff:fe00:%2").arg(i % 256, 0, 16).arg(i, 0, 16)
                                      : QStringLiteral("192.168.%1.%2").arg(i / 256 % 256).arg(i % 256));
        c.LocalPort = 1024 + i % 60000;
        c.LocalPortDesc = SharedFromQt(QStringLiteral("<%1>").arg(c.LocalPort));
        c.RemoteAddr = SharedFromQt(QStringLiteral("203.0.%1.%2").arg(i / 200 % 256).arg(i % 200));
        c.RemotePort = 443;
        c.RemotePortDesc = SharedFromQt(QStringLiteral("https"));
        c.ProcessID = uint32_t(1000 + i % 3000);
        c.ProcName = SharedFromQt(QString::fromUtf8(programs[i % 5]));
        c.CreateDT = 45429.4380 + (i % 600) / 86400.0;
        rows.push_back(std::move(c));
    }
    return rows;
}

struct Figure
{
    double bestMs = 0;
    double medianMs = 0;
    qint64 bytes = 0;
};

Figure measure(int runs, const QString& path, const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!work()) {
            std::fprintf(stderr, "a writer failed\n");
            std::exit(1);
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], QFileInfo(path).size()};
}

void print(const char* name, const Figure& f)
{
    std::printf("%-34s %10.1f %10.1f %12lld\n", name, f.bestMs, f.medianMs, static_cast<long long>(f.bytes));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitFormatSettings();
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    MonitorTableModel model;
    std::vector<MonitorField> fields;
    for (const QString& name : MonitorFieldNames())
        fields.push_back({name, 100});
    model.defineFields(fields);
    model.setRows(MonitorRowTexts(makeRows(count)));
    const MonitorExportTable table(model);

    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("t.JSON"));
    const QString qjson = dir.filePath(QStringLiteral("q.JSON"));
    const QString html = dir.filePath(QStringLiteral("t.html"));
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));

    std::printf("rows %d, runs %d (milliseconds, building and writing the file)\n", model.recordCount(), runs);
    std::printf("%-34s %10s %10s %12s\n", "writer", "best", "median", "bytes");
    const Figure ours = measure(runs, json, [&] { return DataSetToJSONFile(table, json); });
    print("JSON (DataSetToJSONFile)", ours);
    // The same array through QJsonDocument, written the same way.
    const Figure theirs = measure(runs, qjson, [&] {
        QJsonArray array;
        const int nf = table.fieldCount();
        QStringList names;
        for (int f = 0; f < nf; ++f)
            names << table.fieldName(f);
        for (int r = 0; r < table.rowCount(); ++r) {
            QJsonObject o;
            for (int f = 0; f < nf; ++f)
                o.insert(names[f], table.text(r, f));
            array.append(o);
        }
        QByteArray bytes("\xEF\xBB\xBF");
        bytes += QJsonDocument(array).toJson(QJsonDocument::Compact);
        bytes += "\r\n";
        return SafeWriteFile(qjson, bytes);
    });
    print("JSON (QJsonDocument compact)", theirs);
    // The writer without Qt (the command line's) over the same texts as UTF-8, made once beforehand.
    const QString core = dir.filePath(QStringLiteral("c.JSON"));
    std::vector<std::string> coreNames, coreCells;
    for (int f = 0; f < table.fieldCount(); ++f)
        coreNames.push_back(table.fieldName(f).toStdString());
    for (int r = 0; r < table.rowCount(); ++r)
        for (int f = 0; f < table.fieldCount(); ++f)
            coreCells.push_back(table.text(r, f).toStdString());
    const Figure plain = measure(runs, core, [&] {
        std::string why;
        return SafeWriteBytes(core.toStdString(), TextTableToJson(coreNames, coreCells, coreNames.size()), why);
    });
    print("JSON (TextTableToJson, no Qt)", plain);
    print("HTML (DataSetToHTMLFile)", measure(runs, html, [&] { return DataSetToHTMLFile(table, html); }));
    print("XLSX (DataSetToXLSXFile)", measure(runs, xlsx, [&] { return DataSetToXLSXFile(table, xlsx); }));
    std::printf("JSON writer vs QJsonDocument (median): %.2fx faster\n", theirs.medianMs / ours.medianMs);
    std::printf("JSON writer without Qt vs with (median): %.2fx\n", ours.medianMs / plain.medianMs);
    return 0;
}
