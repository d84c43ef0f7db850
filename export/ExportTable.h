#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

/// The kinds of field value the writers tell apart.
enum class ExportFieldType { Integer, Boolean, Float, Date, Text };

/**
 * @brief A read-only table as the writers see it: fields by position with a name, a display label,
 * a type and visibility, and rows in table order. Virtual accessors let a big model be exported in
 * place, without copying its rows.
 */
class ExportTable
{
public:
    virtual ~ExportTable() = default;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual QString displayLabel(int field) const { return fieldName(field); }
    virtual ExportFieldType fieldType(int) const { return ExportFieldType::Text; }
    /** @brief Whether the field shows in the HTML table (the other writers take every field). */
    virtual bool fieldVisible(int) const { return true; }
    virtual int rowCount() const = 0;

    /** @brief The value of a field: a number, bool, date/time or text; a null variant when empty. */
    virtual QVariant value(int row, int field) const = 0;
    /** @brief Whether the field is empty (null); an empty text is not null. */
    virtual bool isNull(int row, int field) const { return value(row, field).isNull(); }
    /** @brief The field's text as the table shows it (see ExportFieldText). */
    virtual QString text(int row, int field) const;
};

/**
 * @brief The general format of a floating-point number: up to 15 significant digits, fixed notation
 * for values from 0.00001 below 10^15, otherwise mantissa, "E" and exponent ("1.5E20", "1E-7").
 */
QString FormatGeneralFloat(double value, QChar decimalSeparator = QLatin1Char('.'));

/**
 * @brief The text of a value of a field type: integers in decimal, Booleans as "True"/"False",
 * floats in the general format with the process-wide decimal separator, dates, times and date-times
 * in the process-wide formats, anything else as its text. Null gives an empty text.
 */
QString ExportFieldText(ExportFieldType type, const QVariant& value);

/** @brief A table of text fields over a flat vector of cells (fieldCount() texts per row). */
class TextExportTable : public ExportTable
{
public:
    TextExportTable(QStringList names, std::vector<QString> cells);

    int fieldCount() const override { return int(m_names.size()); }
    QString fieldName(int field) const override { return m_names.at(field); }
    int rowCount() const override { return m_rows; }
    QVariant value(int row, int field) const override { return text(row, field); }
    bool isNull(int, int) const override { return false; }
    QString text(int row, int field) const override
    {
        return m_cells[size_t(row) * size_t(m_names.size()) + size_t(field)];
    }

private:
    QStringList m_names;
    std::vector<QString> m_cells;
    int m_rows = 0;
};

/// One field of a VariantExportTable.
struct ExportColumn
{
    QString name;
    QString label; ///< display label; the name when empty
    ExportFieldType type = ExportFieldType::Text;
    bool visible = true;
};

/** @brief A small table of typed values, row by row. */
class VariantExportTable : public ExportTable
{
public:
    explicit VariantExportTable(QList<ExportColumn> columns) : m_columns(std::move(columns)) {}

    /** @brief Appends a row; missing trailing values are null. */
    void appendRow(const QVariantList& values) { m_rows.append(values); }

    int fieldCount() const override { return int(m_columns.size()); }
    QString fieldName(int field) const override { return m_columns.at(field).name; }
    QString displayLabel(int field) const override;
    ExportFieldType fieldType(int field) const override { return m_columns.at(field).type; }
    bool fieldVisible(int field) const override { return m_columns.at(field).visible; }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(int row, int field) const override;

private:
    QList<ExportColumn> m_columns;
    QList<QVariantList> m_rows;
};
