#pragma once

#include <QFont>
#include <QString>

#include <array>
#include <utility>
#include <vector>

class QTableView;

/**
 * @brief The width work of AutoSizeColumns over a table's texts (fields texts per stored row), done ahead on any
 * thread: per column the stored rows by estimated width, widest first, and the exact widths (with the two blanks)
 * of the leading ones, as far as any of them could be the widest.
 */
struct ColumnWidthPlan
{
    /// Per field: every row's estimated width and row, widest first. Single precision is plenty for an estimate
    /// and halves the plan, which holds an entry per cell of the snapshot.
    std::vector<std::vector<std::pair<float, int>>> order;
    std::vector<std::vector<qreal>> exact;
};
ColumnWidthPlan PlanColumnWidths(const QFont& font, const std::vector<QString>& cells, int fields);

/// Column of the last find match, one for the whole process; -1 when there is none.
extern int FLastFoundColumn;

/** @brief Sizes every column to its widest text (title or cell) plus two blanks and 8 pixels (see SizeTrafficColumns). */
void AutoSizeColumns(QTableView* grid);
/**
 * @brief The same for a monitor table planned beforehand (PlanColumnWidths over its stored rows in the grid's
 * font): only titles, and texts a row filter leaves as the widest, are measured here.
 */
void AutoSizeColumns(QTableView* grid, const ColumnWidthPlan& plan);

/** @brief Sizes a monitor table's traffic columns to their titles and the widest texts their figures can have. */
void SizeTrafficColumns(QTableView* grid);

/** @brief Finds the next cell after the last match whose lower-case text contains text; selects it. */
bool FindInGrid(const QString& text, QTableView* grid);
