// Times FindInGrid over a table where nothing matches (every cell looked at), against the same walk
// lower-casing with QString::toLower, the cost floor of any case-insensitive search.
#include "BenchMedian.h"
#include "GridTools.h"
#include "MonitorTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;
    MonitorTableModel model;
    model.defineFields({{"Proto", 60},
                        {"Local IP and Port", 250},
                        {"Remote IP and Port", 250},
                        {"State", 100},
                        {"Process Id and Name", 200},
                        {"Created", 160}});
    std::vector<QString> cells;
    cells.reserve(size_t(rows) * 6);
    for (int r = 0; r < rows; ++r) {
        cells.push_back(QStringLiteral("TCP"));
        cells.push_back(QStringLiteral("127.0.0.1:<%1>").arg(20000 + r % 40000));
        cells.push_back(QStringLiteral("127.0.0.2:<%1>").arg(30000 + r % 30000));
        cells.push_back(QStringLiteral("established"));
        cells.push_back(QStringLiteral("%1:Worker-Process").arg(1000 + r % 8));
        cells.push_back(QStringLiteral("12.12.2026 14:%1:07").arg(r % 60, 2, 10, QLatin1Char('0')));
    }
    model.setRows(std::move(cells));
    QTableView grid;
    grid.setModel(&model);
    grid.setCurrentIndex(model.index(0, 0));

    std::vector<double> find, plain;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        FLastFoundColumn = -1;
        FindInGrid(QStringLiteral("no such text"), &grid);
        find.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        int hits = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 6; ++c)
                hits += model.text(r, c).toLower().contains(QLatin1String("no such text"));
        plain.push_back(t.nsecsElapsed() / 1e6);
        if (hits)
            return 1;
    }
    const double f = median(find), p = median(plain);
    std::printf("rows %d  find, no match %.1f ms  plain toLower walk %.1f ms  ratio %.2f\n", rows, f, p, f / p);
    return 0;
}
