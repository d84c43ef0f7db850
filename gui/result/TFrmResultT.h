#pragma once

#include "DiagTranscripts.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <optional>
#include <vector>

class UiSeam;
class QPlainTextEdit;
class QTableView;
class QToolButton;

/// The in-memory table DNS: ID (may be empty), Type, Field, Value, kept whole however long.
class DnsRecordTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Row = DnsAnswerRow;
    using QAbstractTableModel::QAbstractTableModel;

    /** @brief Drops every row; the fields stay. */
    void clear();
    /** @brief Posts one row at the end. */
    void append(const Row& row);
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<Row> m_rows;
};

/// Colours of the text mode's memo.
enum class MemoColours { WhiteOnBlack, BlackOnWhite };

/**
 * @brief The one result window of the row diagnostics: a transcript memo (text mode) or the DNS record grid
 * (record mode) below a bar with the exit and map buttons. Modeless; closing only hides it.
 */
class TFrmResultT : public QWidget
{
    Q_OBJECT
public:
    TFrmResultT(UiSeam& seam, QWidget* owner);

    /**
     * @brief Text mode: caption, memo in place of the grid, colours, memo emptied, map button (off until setPlace),
     * shown in front.
     */
    void showTextMode(const QString& caption, MemoColours colours, bool mapButton);
    /** @brief The place of the geolocation shown: Lat and Lon, and the map button on. */
    void setPlace(double lat, double lon);
    /** @brief Appends one line to the memo; an empty text gives an empty line. */
    void appendLine(const QString& line);
    /** @brief Record mode: caption, grid in place of the memo, map button hidden, shown, table DNS emptied. */
    void showRecordMode(const QString& caption);

    void SBExitClick();
    void SBGoogleMapsClick();

    double Lat = 0; ///< latitude of the last successful geolocation (setPlace)
    double Lon = 0; ///< longitude of the last successful geolocation (setPlace)

    QWidget* Panel1 = nullptr;
    QToolButton* SBExit = nullptr;
    QToolButton* SBGoogleMaps = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QTableView* DBGrid = nullptr;
    DnsRecordTable* DNS = nullptr;

private:
    void bringToFront();

    bool m_hasPlace = false; ///< the text shown has a place for the map

    UiSeam& m_seam;
};
