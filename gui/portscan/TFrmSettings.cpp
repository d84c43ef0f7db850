#include "TFrmSettings.h"

#include "TextToInt.h"
#include "UiSeam.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TFrmSettings::TFrmSettings(QWidget* parent, UiSeam& seam, const ScanSettings& current, Apply apply,
                           ClearHistory clearHistory)
    : QDialog(parent), m_seam(seam), m_current(current), m_apply(std::move(apply)),
      m_clearHistory(std::move(clearHistory))
{
    setObjectName(QStringLiteral("FrmSettings"));
    setWindowTitle(QStringLiteral("FrmSettings"));
    auto* grid = new QGridLayout(this);
    CBSaveHostHistory = new QCheckBox(QStringLiteral("Save host history"), this);
    CBSaveHostHistory->setObjectName(QStringLiteral("CBSaveHostHistory"));
    sbClearHostHistory = new QPushButton(QStringLiteral("Clear host history"), this);
    sbClearHostHistory->setObjectName(QStringLiteral("sbClearHostHistory"));
    CBShowOnlyOpenPorts = new QCheckBox(QStringLiteral("Show only open ports"), this);
    CBShowOnlyOpenPorts->setObjectName(QStringLiteral("CBShowOnlyOpenPorts"));
    EDConnectTimeout = new QLineEdit(QStringLiteral("100"), this);
    EDConnectTimeout->setObjectName(QStringLiteral("EDConnectTimeout"));
    EDConnectTimeout->setAccessibleName(QStringLiteral("Port scanning timeout in milliseconds"));
    EDConnectTimeout->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    auto* label = new QLabel(QStringLiteral("Port scanning &timeout: "), this);
    label->setBuddy(EDConnectTimeout);
    auto* unit = new QLabel(QStringLiteral("ms"), this);
    unit->setObjectName(QStringLiteral("LblTimeoutUnit"));
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    grid->addWidget(CBSaveHostHistory, 0, 0);
    grid->addWidget(sbClearHostHistory, 0, 1);
    grid->addWidget(CBShowOnlyOpenPorts, 1, 0, 1, 3);
    grid->addWidget(label, 2, 0);
    grid->addWidget(EDConnectTimeout, 2, 1);
    grid->addWidget(unit, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 3, 0, 1, 3);
    connect(BtnOK, &QPushButton::clicked, this, &TFrmSettings::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmSettings::BtnCancelClick);
    connect(sbClearHostHistory, &QPushButton::clicked, this, &TFrmSettings::sbClearHostHistoryClick);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TFrmSettings::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Centred on the port-scan window.
    if (parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->frameGeometry().center());
        move(frame.topLeft());
    }
}

void TFrmSettings::FormShow()
{
    CBShowOnlyOpenPorts->setChecked(m_current.showOnlyOpenPorts);
    CBSaveHostHistory->setChecked(m_current.saveHostHistory);
    EDConnectTimeout->setText(QString::number(m_current.connectTimeout));
}

void TFrmSettings::BtnOKClick()
{
    int timeout = 0;
    if (!TextToInt(EDConnectTimeout->text(), timeout) || timeout > 120000 || timeout < 1) {
        m_seam.message(MsgKind::Error, QStringLiteral("Port scanning timeout is from 1 to 120000!"));
        EDConnectTimeout->setFocus();
        return;
    }
    const ScanSettings choice{CBShowOnlyOpenPorts->isChecked(), CBSaveHostHistory->isChecked(), timeout};
    if (const QString error = m_apply(choice); !error.isEmpty()) {
        m_seam.message(MsgKind::Error, error);
        return;
    }
    m_current = choice;
    accept();
}

void TFrmSettings::BtnCancelClick()
{
    reject();
}

void TFrmSettings::sbClearHostHistoryClick()
{
    if (m_seam.message(MsgKind::Information, QStringLiteral("Are you sure?"), MsgButtons::YesNo, MsgAnswer::No) !=
        MsgAnswer::Yes)
        return;
    if (const QString error = m_clearHistory(); !error.isEmpty())
        m_seam.message(MsgKind::Error, error);
}
