#include "TFrmHelp.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

TFrmHelp::TFrmHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmHelp"));
    setWindowTitle(QStringLiteral("Help"));
    auto* layout = new QVBoxLayout(this); // the style's margins around the text and the button
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAccessibleName(QStringLiteral("Port Scan Manual"));
    RichEdit1->document()->setDocumentMargin(8);
    layout->addWidget(RichEdit1);
    // Esc closes it too, as any dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("HelpButtons"));
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("BtnClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    const qreal scale = logicalDpiX() / 96.0;
    resize(int(580 * scale), int(443 * scale));
}

void TFrmHelp::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->frameGeometry().center());
        move(frame.topLeft());
    }
    RichEdit1->clear();
    QTextCursor cursor(RichEdit1->document());
    // A bold title; the manual itself in the window's normal text.
    QTextCharFormat title;
    title.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Port Scan Manual"), title);
    const QTextCharFormat body;
    cursor.insertText(QStringLiteral("\n "), body);
    static const char* const lines[] = {
        "Host is the system that will be scanned.",
        "It can be specified as Hostname, IP or IP range.",
        "Example Hostname: server.example.org",
        "Example IP: 192.168.1.1",
        "Example IP range: 192.168.1.1-15",
        "Maximum 255 hosts can be scanned at once.",
        "",
        "Known ports: The most common TCP ports.",
        "From port, to port: scan range of ports.",
        "Port list: Port separated with comma",
        "Example port list: 22,80,21,3389,1500",
        "Scan known ports: Scan the most common TCP ports.",
    };
    for (const char* line : lines)
        cursor.insertText(QLatin1Char('\n') + QString::fromLatin1(line), body);
    RichEdit1->moveCursor(QTextCursor::Start);
}
