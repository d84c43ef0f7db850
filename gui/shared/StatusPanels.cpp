#include "StatusPanels.h"

#include "Accessibility.h"

#include <QAccessible>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

const QColor StatusPanels::kHostNameColor(0, 128, 0);

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleInterfaces();
    setObjectName(QStringLiteral("StatusBar1"));
    m_texts = {QStringLiteral("Host Name:"), QString(), QString()};
    m_widths = {70, 50};
    // The bar as a whole; its panels are elements of their own with their texts as names.
    setAccessibleName(QStringLiteral("Status"));
    setMinimumHeight(18);
    // Reached by Tab, so that its menu opens from the keyboard too.
    setFocusPolicy(Qt::TabFocus);
}

void StatusPanels::setPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= m_texts.size() || m_texts[panel] == text)
        return;
    m_texts[panel] = text;
    if (panel == 1)
        setAccessibleDescription(text); // screen readers read the host name with the bar
    update();
    // The panel's element changes its name: screen readers announce a new answer.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface* element = bar ? bar->child(panel) : nullptr) {
        QAccessibleEvent event(element, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QSize StatusPanels::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    return {200, std::max(18, QFontMetrics(bold).height() + 4)};
}

QRect StatusPanels::panelRect(int panel) const
{
    // Widths are given at 96 dpi; panel 0 grows if its bold text needs more room.
    QFont bold = font();
    bold.setBold(true);
    const int w0 = std::max(m_widths[0] * logicalDpiX() / 96, QFontMetrics(bold).horizontalAdvance(m_texts[0]) + 8);
    if (panel == 0)
        return {0, 0, w0, height()};
    // Panel 2 (the counts of the last refresh) sits at the right, as wide as its text.
    const int w2 = m_texts[2].isEmpty() ? 0 : QFontMetrics(bold).horizontalAdvance(m_texts[2]) + 12;
    if (panel == 2)
        return {width() - w2, 0, w2, height()};
    return {w0 + 2, 0, std::max(0, width() - w0 - 2 - w2), height()};
}

void StatusPanels::StatusBar1DrawPanel(QPainter& painter, int panel, const QRect& rect)
{
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetrics fm(bold);
    // Baseline chosen so the text's top sits 2 pixels above the panel's top edge plus the border.
    const int baseline = rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();
    if (panel == 1) {
        painter.setPen(kHostNameColor);
        painter.drawText(rect.left() + 4, baseline, m_texts.value(panel));
    } else {
        painter.fillRect(rect, palette().window());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect.left() + 1, baseline, m_texts.value(panel));
    }
}

void StatusPanels::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (int i = 0; i < m_texts.size(); ++i)
        StatusBar1DrawPanel(painter, i, panelRect(i));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
