#include "TFrmResultT.h"

#include "Accessibility.h"
#include "GeoIPLookup.h"
#include "Icons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

void DnsRecordTable::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void DnsRecordTable::append(const Row& row)
{
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    endInsertRows();
}

int DnsRecordTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DnsRecordTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant DnsRecordTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row& r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0:
            return r.id ? QVariant(*r.id) : QVariant();
        case 1:
            return r.type;
        case 2:
            return r.field;
        case 3:
            return r.value;
        }
    }
    return {};
}

QVariant DnsRecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const names[] = {"ID", "Type", "Field", "Value"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

namespace {

QToolButton* barButton(const char* name, const QString& hint, const char* icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setIcon(LinkwatchIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(40, 41);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TFrmResultT::TFrmResultT(UiSeam& seam, QWidget* owner) : QWidget(owner, Qt::Window), m_seam(seam)
{
    setObjectName(QStringLiteral("FrmResultT"));
    InstallAccessibleInterfaces(); // presented as a window, not as a plain widget
    InstallKeyboardContextMenus();
    setWindowTitle(QStringLiteral("FrmResultT"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(43);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(1, 1, 1, 1);
    SBGoogleMaps = barButton("SBGoogleMaps", QStringLiteral("Google Maps"), "map", Panel1);
    SBGoogleMaps->setEnabled(false); // until a place is shown
    SBExit = barButton("SBExit", QStringLiteral("Exit"), "exit", Panel1);
    bar->addWidget(SBGoogleMaps);
    bar->addStretch(1);
    bar->addWidget(SBExit);
    connect(SBExit, &QToolButton::clicked, this, &TFrmResultT::SBExitClick);
    connect(SBGoogleMaps, &QToolButton::clicked, this, &TFrmResultT::SBGoogleMapsClick);
    layout->addWidget(Panel1);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setAccessibleName(QStringLiteral("Result"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(Memo, 1);

    DNS = new DnsRecordTable(this);
    DNS->setObjectName(QStringLiteral("DNS"));
    DBGrid = new QTableView(this);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setAccessibleName(QStringLiteral("DNS records"));
    DBGrid->setModel(DNS);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setWordWrap(false);
    DBGrid->verticalHeader()->hide();
    DBGrid->horizontalHeader()->setStretchLastSection(true);
    DBGrid->setColumnWidth(0, 60);
    DBGrid->setColumnWidth(1, 80);
    DBGrid->setColumnWidth(2, 170);
    DBGrid->hide();
    layout->addWidget(DBGrid, 1);

    // Escape closes like the exit button; closing only hides, the content stays.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TFrmResultT::SBExitClick);

    const qreal scale = logicalDpiX() / 96.0;
    resize(int(603 * scale), int(516 * scale));
}

void TFrmResultT::bringToFront()
{
    if (!isVisible()) {
        // Centred on the owner when it opens.
        if (QWidget* owner = parentWidget()) {
            QRect frame = rect();
            frame.moveCenter(owner->frameGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

void TFrmResultT::showTextMode(const QString& caption, MemoColours colours, bool mapButton)
{
    setWindowTitle(caption);
    DBGrid->hide();
    Memo->show();
    QPalette palette = Memo->palette();
    const bool dark = colours == MemoColours::WhiteOnBlack;
    palette.setColor(QPalette::Base, dark ? Qt::black : Qt::white);
    palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    Memo->setPalette(palette);
    Memo->clear();
    SBGoogleMaps->setVisible(mapButton);
    // No map before the text shown names its place: never the place of an earlier lookup.
    m_hasPlace = false;
    SBGoogleMaps->setEnabled(false);
    bringToFront();
}

void TFrmResultT::setPlace(double lat, double lon)
{
    Lat = lat;
    Lon = lon;
    m_hasPlace = true;
    SBGoogleMaps->setEnabled(true);
}

void TFrmResultT::appendLine(const QString& line)
{
    Memo->appendPlainText(line);
}

void TFrmResultT::showRecordMode(const QString& caption)
{
    setWindowTitle(caption);
    Memo->hide();
    DBGrid->show();
    SBGoogleMaps->hide();
    bringToFront();
    DNS->clear();
}

void TFrmResultT::SBExitClick()
{
    close();
}

void TFrmResultT::SBGoogleMapsClick()
{
    if (m_hasPlace)
        OpenMapLink(m_seam, Lat, Lon);
}
