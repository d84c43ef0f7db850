#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class GeoAnswer;
class TAsyncDnsLookup;
class TWhoisCli;
class UiSeam;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSqlError;
class QToolButton;

/**
 * @brief The whois window: a query field, automatic or fixed server, the transcript, geolocation and map of
 * the query, a query history with suggestions (kept in "whois.db3" in the data folder when the user allows
 * it) and saving the transcript as a log file. Fields keep the names of the window's design.
 */
class TWhoisForm : public QDialog
{
    Q_OBJECT
public:
    /**
     * @brief A window whose client resolves server names on @p pool. @p arguments are the program's command
     * line (the program's own name first), read once the window is shown.
     */
    TWhoisForm(UiSeam& seam, std::shared_ptr<TAsyncDnsLookup> pool, QWidget* parent = nullptr,
               const QStringList& arguments = {});
    ~TWhoisForm() override;

    // --- handlers
    void SBQueryClick();
    void SBCancelClick();
    void WhoisCli1QueryDone(QObject* sender, quint16 errCode);
    void CBMethodClick();
    void QueryEditChange();
    void ListBox1Click();
    void CBSaveHostHistoryClick();
    void sbClearHostHistoryClick();
    void C1Click();
    void S1Click();
    void SBGeoIPClick();
    void SBGoogleMapsClick();
    void SBAboutClick();
    void SBExitClick();

    // --- own operations
    bool ConnectDB();
    void CreateDatabase();
    void InsertHistory();
    void ReadRegSaveHistory();
    void WriteRegSaveHistory();

    /** @brief The entries of the server list made from a server table ("server [label]"). */
    static QStringList ServerListEntries(const QStringList& table);
    /** @brief The lines of DisplayMemo. */
    QStringList memoLines() const;

    // --- window state
    QStringList HistoryList;
    bool SaveHostHistory = false;

    // --- components
    QLabel* Label1 = nullptr;
    QLineEdit* QueryEdit = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* CBMethod = nullptr;
    QLabel* LHostEdit = nullptr;
    QComboBox* HostEdit = nullptr;
    QToolButton* SBQuery = nullptr;
    QToolButton* SBGeoIP = nullptr;
    QToolButton* SBCancel = nullptr;
    QToolButton* SBAbout = nullptr;
    QToolButton* SBExit = nullptr;
    QPlainTextEdit* DisplayMemo = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* C1 = nullptr;
    QAction* S1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QToolButton* SBGoogleMaps = nullptr;
    QCheckBox* CBSaveHostHistory = nullptr;
    QPushButton* sbClearHostHistory = nullptr;
    TWhoisCli* WhoisCli1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void FormCreate();
    void FormShow();
    /** @brief The private message handled once the window is on screen: the "whois" program's argument. */
    void WMShown();
    /** @brief Appends the query text to HistoryList (and the database) unless a case variant is there. */
    void historyStep();
    /**
     * @brief Reads the query text into @p text, keeps it in the history and asks for its geolocation answer;
     * false when the text is blank (nothing shown) or after the error box.
     */
    bool geoAnswer(QString& text, GeoAnswer& answer);
    void placeListBox();
    void appendLines(const QString& text);
    /** @brief The end of a query in the transcript: the client's text, "Query completed", the buttons back. */
    void showQueryEnd();
    bool runSql(const QString& statement, const QString& host = QString(), bool bindHost = false);
    /** @brief Says once that the history file cannot be used, and why; later history operations do nothing. */
    void historyFailed(const QSqlError& error);

    UiSeam& m_seam;
    QString m_dbName;
    QStringList m_arguments;
    bool m_shown = false;
    bool m_starting = false;          ///< inside the client's start
    bool m_doneWhileStarting = false; ///< the query completed inside its start
    QString m_historyProblem; ///< set once the history file proved unusable
};
