#pragma once

#include <QString>

class QTableView;

/// Column of the last find match, one for the whole process; -1 when there is none.
extern int FLastFoundColumn;

/** @brief Sizes every column to its widest text (title or cell) plus two blanks and 8 pixels. */
void AutoSizeColumns(QTableView* grid);

/** @brief Finds the next cell after the last match whose lower-case text contains text; selects it. */
bool FindInGrid(const QString& text, QTableView* grid);
