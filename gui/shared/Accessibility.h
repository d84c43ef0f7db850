#pragma once

class QComboBox;
class QLabel;
class QLineEdit;

/** @brief Makes the window's own widgets known to screen readers (once per process). */
void InstallAccessibleInterfaces();

/**
 * @brief Shift+F10 opens the context menu of the focused widget, as the Menu key does (once per
 * process; every window calls it).
 */
void InstallKeyboardContextMenus();

/**
 * @brief Gives a drop-down list its label as buddy and accessible name. Screen readers on Linux
 * otherwise read a drop-down list's current item as its name. The label's mnemonic mark is not part
 * of the name.
 */
void NameAfterLabel(QComboBox* combo, QLabel* label);

/**
 * @brief Shows whether the last search found something: after a miss the field turns light red and
 * its accessible description says so, until its text changes.
 */
void MarkFindResult(QLineEdit* field, bool found);

/** @brief Whether the field shows the not-found state. */
bool FindFieldShowsNotFound(const QLineEdit* field);
