#include "WrapRowLayout.h"

#include <QWidget>

WrapRowLayout::WrapRowLayout(QWidget* parent) : QLayout(parent) {}

WrapRowLayout::~WrapRowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* WrapRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize WrapRowLayout::minimumSize() const
{
    // As wide as the widest item, so nothing is ever cut; as high as one row.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapRowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void WrapRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapRowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(spacing(), 0);
    int x = area.left();
    int y = area.top();
    int rowHeight = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QSize hint = m_items[i]->sizeHint();
        if (x > area.left() && x + hint.width() > area.right() + 1) {
            x = area.left();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        int left = x;
        if (i == m_items.size() - 1)
            left = std::max(x, area.right() + 1 - hint.width());
        if (apply)
            m_items[i]->setGeometry(QRect(QPoint(left, y), hint));
        x = left + hint.width() + gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    return y + rowHeight - area.top() + m.top() + m.bottom();
}
