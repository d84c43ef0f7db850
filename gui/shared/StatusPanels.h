#pragma once

#include <QStringList>
#include <QWidget>

/**
 * @brief The owner-drawn status bar: panel 0 "Host Name:" in bold, panel 1 the looked-up host name in
 * bold green, panel 2 at the right the counts of the last refresh. Panel 1 takes what the others leave.
 */
class StatusPanels : public QWidget
{
    Q_OBJECT
public:
    static const QColor kHostNameColor; ///< green (0, 128, 0)

    explicit StatusPanels(QWidget* parent = nullptr);

    int panelCount() const { return int(m_texts.size()); }
    QString panelText(int panel) const { return m_texts.value(panel); }
    /** @brief A panel's rectangle in the bar's coordinates. */
    QRect panelRect(int panel) const;
    void setPanelText(int panel, const QString& text);
    QSize sizeHint() const override;

    /** @brief Draws one panel into its rectangle. */
    void StatusBar1DrawPanel(QPainter& painter, int panel, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_texts;
    QList<int> m_widths;
};
