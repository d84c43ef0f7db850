#include "TFrmHelp.h"

#include <QTextEdit>
#include <QVBoxLayout>

TFrmHelp::TFrmHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmHelp"));
    setWindowTitle(QStringLiteral("Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit1->setAccessibleName(QStringLiteral("Port Scan Manual"));
    layout->addWidget(RichEdit1);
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
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Port Scan Manual\n "), bold);
    // All of it, the lines below too, in 12 points.
    cursor.select(QTextCursor::Document);
    QTextCharFormat size;
    size.setFontPointSize(12);
    cursor.mergeCharFormat(size);
    bold.setFontPointSize(12);
    cursor.movePosition(QTextCursor::End);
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
        cursor.insertText(QLatin1Char('\n') + QString::fromLatin1(line), bold);
    RichEdit1->moveCursor(QTextCursor::Start);
}
