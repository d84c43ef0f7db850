#include "TWhoisForm.h"

#include "Accessibility.h"
#include "CommonFunctions.h"
#include "DataDir.h"
#include "DiagTranscripts.h"
#include "FileDateStamp.h"
#include "GeoIPLookup.h"
#include "Icons.h"
#include "SafeWrite.h"
#include "TWhoisCli.h"
#include "UiSeam.h"
#include "WhoisServers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCreateTable = QStringLiteral("CREATE TABLE IF NOT EXISTS whoishistory (\nHOST CHAR(1024) NOT NULL)");
const QString kCreateIndex =
    QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IND_whoishistory ON whoishistory (HOST)");

QToolButton* iconButton(QWidget* parent, const char* name, const QString& hint, const char* icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(LinkwatchIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(40, 41);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

TWhoisForm::TWhoisForm(UiSeam& seam, std::shared_ptr<TAsyncDnsLookup> pool, QWidget* parent,
                       const QStringList& arguments)
    : QDialog(parent), m_seam(seam), m_arguments(arguments)
{
    setObjectName(QStringLiteral("WhoisForm"));
    InstallKeyboardContextMenus();
    WhoisCli1 = new TWhoisCli(std::move(pool), this);
    WhoisCli1->setObjectName(QStringLiteral("WhoisCli1"));
    WhoisCli1->setWhoisServers(DefaultWhoisServers());
    WhoisCli1->setOnQueryDone([this](QObject* sender, quint16 code) { WhoisCli1QueryDone(sender, code); });
    buildUi();
    FormCreate();
}

TWhoisForm::~TWhoisForm()
{
    if (m_dbName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_dbName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_dbName);
}

void TWhoisForm::buildUi()
{
    setWindowTitle(QStringLiteral("Whois"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(8, 4, 4, 4);
    Label1 = new QLabel(QStringLiteral("Domain/IP Address:"), top);
    QueryEdit = new QLineEdit(QStringLiteral("example.com"), top);
    QueryEdit->setObjectName(QStringLiteral("QueryEdit"));
    QueryEdit->setAccessibleName(QStringLiteral("Domain/IP Address"));
    Label1->setBuddy(QueryEdit);
    Label1->setText(QStringLiteral("&Domain/IP Address:"));
    Label3 = new QLabel(QStringLiteral("&Method:"), top);
    CBMethod = new QComboBox(top);
    CBMethod->setObjectName(QStringLiteral("CBMethod"));
    NameAfterLabel(CBMethod, Label3); // before its items: adding them makes its accessible interface
    CBMethod->addItems({QStringLiteral("Automatic"), QStringLiteral("Specific Server")});
    LHostEdit = new QLabel(QStringLiteral("Whois &Server:"), top);
    LHostEdit->setObjectName(QStringLiteral("LHostEdit"));
    HostEdit = new QComboBox(top);
    HostEdit->setObjectName(QStringLiteral("HostEdit"));
    NameAfterLabel(HostEdit, LHostEdit);
    HostEdit->setEditable(true);
    HostEdit->setInsertPolicy(QComboBox::NoInsert);
    HostEdit->setMinimumContentsLength(28);
    LHostEdit->setEnabled(false);
    HostEdit->setEnabled(false);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(QueryEdit, 0, 1, 1, 3);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(CBMethod, 1, 1);
    grid->addWidget(LHostEdit, 1, 2, Qt::AlignRight);
    grid->addWidget(HostEdit, 1, 3);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    SBQuery = iconButton(top, "SBQuery", QStringLiteral("Query"), "whois");
    SBGeoIP = iconButton(top, "SBGeoIP", QStringLiteral("Geolocation Domain/IP Address"), "geoiplocation");
    SBCancel = iconButton(top, "SBCancel", QStringLiteral("Abort"), "stop");
    SBAbout = iconButton(top, "SBAbout", QStringLiteral("About application"), "about");
    SBExit = iconButton(top, "SBExit", QStringLiteral("Exit"), "exit");
    for (QToolButton* b : {SBQuery, SBGeoIP, SBCancel, SBAbout, SBExit})
        buttons->addWidget(b);
    SBCancel->setEnabled(false);
    grid->addLayout(buttons, 0, 4, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    outer->addWidget(top);

    DisplayMemo = new QPlainTextEdit(this);
    DisplayMemo->setObjectName(QStringLiteral("DisplayMemo"));
    DisplayMemo->setAccessibleName(QStringLiteral("Whois answer"));
    DisplayMemo->setReadOnly(true);
    DisplayMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A bar to scroll sideways only when a line is wider than the window.
    DisplayMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DisplayMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DisplayMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DisplayMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    outer->addWidget(DisplayMemo, 1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    C1 = PopupMenu1->addAction(QStringLiteral("Clear"));
    C1->setObjectName(QStringLiteral("C1"));
    S1 = PopupMenu1->addAction(QStringLiteral("Save to file"));
    S1->setObjectName(QStringLiteral("S1"));
    S1->setShortcut(QKeySequence::Save);
    S1->setShortcutContext(Qt::WindowShortcut);
    addAction(S1); // Ctrl+S works without the menu
    connect(DisplayMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(DisplayMemo->viewport()->mapToGlobal(pos)); });

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("Panel2"));
    auto* low = new QHBoxLayout(bottom);
    low->setContentsMargins(4, 2, 8, 2);
    SBGoogleMaps = iconButton(bottom, "SBGoogleMaps", QStringLiteral("Google Maps"), "map");
    CBSaveHostHistory = new QCheckBox(QStringLiteral("Save host &history"), bottom);
    CBSaveHostHistory->setObjectName(QStringLiteral("CBSaveHostHistory"));
    CBSaveHostHistory->setAccessibleName(QStringLiteral("Save host history"));
    sbClearHostHistory = new QPushButton(QStringLiteral("   &Clear host history   "), bottom);
    sbClearHostHistory->setObjectName(QStringLiteral("sbClearHostHistory"));
    sbClearHostHistory->setAccessibleName(QStringLiteral("Clear host history"));
    // Enter in the query field starts a query; it must never press this button.
    sbClearHostHistory->setAutoDefault(false);
    low->addWidget(SBGoogleMaps);
    low->addStretch(1);
    low->addWidget(CBSaveHostHistory);
    low->addWidget(sbClearHostHistory);
    outer->addWidget(bottom);

    // Suggestions float over the transcript, directly under the query field.
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Earlier queries"));
    ListBox1->hide();
    QueryEdit->installEventFilter(this);
    ListBox1->installEventFilter(this);

    connect(SBQuery, &QToolButton::clicked, this, &TWhoisForm::SBQueryClick);
    connect(SBGeoIP, &QToolButton::clicked, this, &TWhoisForm::SBGeoIPClick);
    connect(SBCancel, &QToolButton::clicked, this, &TWhoisForm::SBCancelClick);
    connect(SBAbout, &QToolButton::clicked, this, &TWhoisForm::SBAboutClick);
    connect(SBExit, &QToolButton::clicked, this, &TWhoisForm::SBExitClick);
    connect(SBGoogleMaps, &QToolButton::clicked, this, &TWhoisForm::SBGoogleMapsClick);
    connect(CBMethod, &QComboBox::activated, this, &TWhoisForm::CBMethodClick);
    connect(QueryEdit, &QLineEdit::textChanged, this, &TWhoisForm::QueryEditChange);
    connect(QueryEdit, &QLineEdit::returnPressed, this, [this] {
        if (SBQuery->isEnabled())
            SBQueryClick();
    });
    connect(ListBox1, &QListWidget::itemClicked, this, &TWhoisForm::ListBox1Click);
    connect(C1, &QAction::triggered, this, &TWhoisForm::C1Click);
    connect(S1, &QAction::triggered, this, &TWhoisForm::S1Click);
    connect(sbClearHostHistory, &QPushButton::clicked, this, &TWhoisForm::sbClearHostHistoryClick);
    connect(CBSaveHostHistory, &QCheckBox::clicked, this, &TWhoisForm::CBSaveHostHistoryClick);

    const qreal scale = logicalDpiX() / 96.0;
    resize(int(860 * scale), int(620 * scale));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TWhoisForm::FormCreate()
{
    CreateDatabase();
    {
        // Reading the permission must not write it back.
        const QSignalBlocker quiet(CBSaveHostHistory);
        ReadRegSaveHistory();
    }
    HistoryList.clear();
    if (SaveHostHistory && ConnectDB()) {
        QSqlQuery q(QSqlDatabase::database(m_dbName, false));
        if (q.exec(QStringLiteral("select HOST from whoishistory order by HOST"))) {
            while (q.next())
                HistoryList.append(q.value(0).toString());
        } else {
            historyFailed(q.lastError());
        }
    }
}

void TWhoisForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeListBox();
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TWhoisForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeListBox();
}

void TWhoisForm::FormShow()
{
    const QStringList table = WhoisCli1->WhoisServers();
    if (!table.isEmpty()) {
        HostEdit->clear();
        HostEdit->addItems(ServerListEntries(table));
        HostEdit->setCurrentIndex(0);
    }
    // Handled once the window is on screen.
    QMetaObject::invokeMethod(this, &TWhoisForm::WMShown, Qt::QueuedConnection);
}

void TWhoisForm::WMShown()
{
    repaint();
    if (m_arguments.size() < 2)
        return;
    const QString program = QFileInfo(m_arguments.constFirst()).fileName().toLower();
    if (program != QLatin1String("whois"))
        return;
    QueryEdit->setText(m_arguments.at(1));
    SBQueryClick();
}

QStringList TWhoisForm::ServerListEntries(const QStringList& table)
{
    QStringList entries;
    entries.reserve(table.size());
    for (const QString& row : table) {
        const qsizetype blank = row.indexOf(QLatin1Char(' '));
        if (blank < 0) {
            entries << row;
            continue;
        }
        const QString key = row.left(blank + 1);
        const QString label = key == QLatin1String("00 ")   ? QStringLiteral("IP Addresses]")
                              : key == QLatin1String("?? ") ? QStringLiteral("Top Level Domains]")
                                                            : key + QStringLiteral("Domains]");
        entries << row.mid(blank + 1, 99) + QStringLiteral(" [") + label;
    }
    return entries;
}

void TWhoisForm::placeListBox()
{
    const QPoint at = QueryEdit->mapTo(this, QPoint(0, QueryEdit->height()));
    const int rows = 9 * ListBox1->fontMetrics().height() + 2 * ListBox1->frameWidth() + 4;
    ListBox1->setGeometry(at.x(), at.y(), QueryEdit->width(), rows);
    ListBox1->raise();
}

bool TWhoisForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The suggestions are reached with the Down key and picked with Enter; Escape goes back to typing.
    if (watched == QueryEdit && key == Qt::Key_Down && ListBox1->isVisible()) {
        ListBox1->setFocus();
        ListBox1->setCurrentRow(0);
        return true;
    }
    if (watched == ListBox1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        ListBox1Click();
        return true;
    }
    if (watched == ListBox1 && key == Qt::Key_Escape) {
        ListBox1->hide();
        QueryEdit->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TWhoisForm::historyStep()
{
    const QString text = QueryEdit->text();
    if (HistoryList.contains(text, Qt::CaseInsensitive))
        return;
    HistoryList.append(text);
    if (SaveHostHistory)
        InsertHistory();
}

void TWhoisForm::appendLines(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    DisplayMemo->appendPlainText(t);
}

QStringList TWhoisForm::memoLines() const
{
    const QString text = DisplayMemo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TWhoisForm::SBQueryClick()
{
    const QString text = QueryEdit->text();
    if (trimControls(text).isEmpty())
        return;
    historyStep();
    ListBox1->hide();
    DisplayMemo->clear();
    SBQuery->setEnabled(false);
    SBCancel->setEnabled(true);
    WhoisCli1->setQuery(text);
    WhoisCli1->setHost(HostEdit->currentText());
    // A query refused at its start completes inside the start: its end is shown after the line that starts it.
    m_starting = true;
    m_doneWhileStarting = false;
    if (CBMethod->currentIndex() > 0)
        WhoisCli1->StartQuery();
    else
        WhoisCli1->StartAutoQuery();
    m_starting = false;
    DisplayMemo->appendPlainText(QStringLiteral("Query initiated for ") + WhoisCli1->Query());
    if (m_doneWhileStarting && !WhoisCli1->isBusy()) // not just an earlier query that the start stopped
        showQueryEnd();
}

void TWhoisForm::WhoisCli1QueryDone(QObject*, quint16)
{
    if (m_starting)
        m_doneWhileStarting = true;
    else
        showQueryEnd();
}

void TWhoisForm::showQueryEnd()
{
    appendLines(WhoisCli1->WhoisResp());
    DisplayMemo->appendPlainText(QStringLiteral("Query completed"));
    SBQuery->setEnabled(true);
    SBCancel->setEnabled(false);
}

void TWhoisForm::SBCancelClick()
{
    WhoisCli1->Abort();
    SBQuery->setEnabled(true);
    SBCancel->setEnabled(false);
}

void TWhoisForm::CBMethodClick()
{
    const bool specific = CBMethod->currentIndex() > 0;
    HostEdit->setEnabled(specific);
    LHostEdit->setEnabled(specific);
}

void TWhoisForm::QueryEditChange()
{
    const QString typed = QueryEdit->text().trimmed();
    ListBox1->clear();
    if (typed.isEmpty()) {
        ListBox1->hide();
        return;
    }
    const QLocale locale;
    const QString lower = locale.toLower(typed);
    for (const QString& entry : HistoryList) {
        if (locale.toLower(entry.left(typed.size())) == lower)
            ListBox1->addItem(entry);
    }
    if (ListBox1->count() > 0) {
        placeListBox();
        ListBox1->show();
    } else {
        ListBox1->hide();
    }
}

void TWhoisForm::ListBox1Click()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item)
        return;
    QueryEdit->setText(item->text());
    ListBox1->hide();
    QueryEdit->setFocus();
    QueryEdit->end(false);
}

void TWhoisForm::C1Click()
{
    DisplayMemo->clear();
}

void TWhoisForm::S1Click()
{
    const QStringList lines = memoLines();
    if (lines.isEmpty())
        return;
    QString error;
    const QString folder = LinkwatchSubDir(QStringLiteral("Logs"), &error);
    if (folder.isEmpty()) {
        m_seam.message(MsgKind::Error, error);
        return;
    }
    // The query names the file: a "/" in it must not lead out of the log folder.
    const QString proposed =
        folder + QLatin1Char('/') +
        ProposedFileName(QueryEdit->text(), QLatin1Char('_') +
                                                QString::number(FileDateStamp(QDateTime::currentDateTime())) +
                                                QStringLiteral(".log"));
    QString path = m_seam.saveFileName(QStringLiteral("Save As"), proposed, QStringLiteral("Log File (*.log)"),
                                       QStringLiteral("log"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".log");
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    if (!SafeWriteFile(path, bytes, &error))
        m_seam.message(MsgKind::Error, error);
}

bool TWhoisForm::geoAnswer(QString& text, GeoAnswer& answer)
{
    text = QueryEdit->text();
    if (trimControls(text).isEmpty())
        return false;
    historyStep();
    try {
        answer = GeoIPLookup(text);
    } catch (const GeoError& e) {
        m_seam.message(MsgKind::Error, e.message());
        return false;
    }
    if (answer.text(QStringLiteral("status")) != QLatin1String("success")) {
        m_seam.message(MsgKind::Information,
                       QStringLiteral("Geolocation error: ") + answer.text(QStringLiteral("message")));
        return false;
    }
    return true;
}

void TWhoisForm::SBGeoIPClick()
{
    QString text;
    GeoAnswer a;
    if (!geoAnswer(text, a))
        return;
    DisplayMemo->clear();
    GeoTranscript(a, QStringLiteral("Geolocation: ") + text,
                  [this](const QString& line) { DisplayMemo->appendPlainText(line); });
}

void TWhoisForm::SBGoogleMapsClick()
{
    QString text;
    GeoAnswer a;
    if (!geoAnswer(text, a))
        return;
    OpenMapLink(m_seam, a.lat, a.lon); // checked by the lookup
}

void TWhoisForm::SBAboutClick()
{
    m_seam.message(MsgKind::Information,
                   QStringLiteral("Whois %1\nAsks whois servers about a domain name or an IP address.")
                       .arg(QCoreApplication::applicationVersion()));
}

void TWhoisForm::SBExitClick()
{
    close();
}

void TWhoisForm::historyFailed(const QSqlError& error)
{
    QSqlDatabase db = QSqlDatabase::database(m_dbName, false);
    const QString file = QDir::toNativeSeparators(db.databaseName());
    db.close();
    // The database's own words, without the driver's "Unable to fetch row" that says nothing about the file.
    const QString reason = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!m_historyProblem.isEmpty())
        return;
    // Said once: every later query would meet the same file.
    m_historyProblem = QStringLiteral("The whois history \"%1\" cannot be used: %2. Queries are remembered in "
                                      "this window only.")
                           .arg(file, reason);
    m_seam.message(MsgKind::Error, m_historyProblem);
}

bool TWhoisForm::ConnectDB()
{
    if (!m_historyProblem.isEmpty())
        return false;
    if (m_dbName.isEmpty())
        m_dbName = QStringLiteral("whois-%1").arg(quintptr(this), 0, 16);
    QSqlDatabase db = QSqlDatabase::contains(m_dbName) ? QSqlDatabase::database(m_dbName, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_dbName);
    db.close();
    const QString folder = LinkwatchDataDir();
    QDir().mkpath(folder);
    db.setDatabaseName(QDir(folder).filePath(QStringLiteral("whois.db3")));
    if (!db.open()) {
        historyFailed(db.lastError());
        return false;
    }
    return true;
}

bool TWhoisForm::runSql(const QString& statement, const QString& host, bool bindHost)
{
    QSqlQuery q(QSqlDatabase::database(m_dbName, false));
    // A statement the file cannot take (not a database, another table of that name) fails here already.
    if (!q.prepare(statement)) {
        historyFailed(q.lastError());
        return false;
    }
    if (bindHost)
        q.bindValue(QStringLiteral(":HOST"), host);
    if (q.exec())
        return true;
    historyFailed(q.lastError());
    return false;
}

void TWhoisForm::CreateDatabase()
{
    if (!ConnectDB())
        return;
    // A table of that name made by something else: the history's own statements must fit it.
    if (runSql(kCreateTable) && runSql(kCreateIndex))
        runSql(QStringLiteral("select HOST from whoishistory where HOST = :HOST"), QString(), true);
}

void TWhoisForm::InsertHistory()
{
    if (!SaveHostHistory || !ConnectDB())
        return;
    const QString host = QueryEdit->text();
    if (runSql(QStringLiteral(" Delete from whoishistory where HOST = :HOST"), host, true))
        runSql(QStringLiteral("insert into whoishistory (HOST) Values (:HOST)"), host, true);
    QSqlDatabase::database(m_dbName, false).close();
}

void TWhoisForm::CBSaveHostHistoryClick()
{
    WriteRegSaveHistory();
    SaveHostHistory = CBSaveHostHistory->isChecked();
}

void TWhoisForm::sbClearHostHistoryClick()
{
    // What this window suggests goes too: a cleared entry must not come back as a suggestion.
    HistoryList.clear();
    ListBox1->clear();
    ListBox1->hide();
    // Asked for by the user: an unusable file is named again rather than cleared in silence.
    if (!m_historyProblem.isEmpty())
        m_seam.message(MsgKind::Error, m_historyProblem);
    else if (ConnectDB())
        runSql(QStringLiteral(" Delete from whoishistory"));
}

void TWhoisForm::ReadRegSaveHistory()
{
    const QSettings settings(QStringLiteral("Brindle Software"), QStringLiteral("whois"));
    const QVariant value = settings.value(QStringLiteral("SaveHistory"));
    SaveHostHistory = value.isValid() && value.toInt() != 0;
    CBSaveHostHistory->setChecked(SaveHostHistory);
}

void TWhoisForm::WriteRegSaveHistory()
{
    QSettings settings(QStringLiteral("Brindle Software"), QStringLiteral("whois"));
    settings.setValue(QStringLiteral("SaveHistory"), CBSaveHostHistory->isChecked() ? 1 : 0);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        m_seam.message(MsgKind::Error, QStringLiteral("Cannot save the setting \"SaveHistory\" in \"%1\"")
                                           .arg(QDir::toNativeSeparators(settings.fileName())));
}
