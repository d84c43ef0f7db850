#include "TFrmSettings.h"

#include "ScanChecks.h"
#include "ScanSettings.h"
#include "TFrmPortScan.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TFrmSettings::TFrmSettings(TFrmPortScan& owner) : QDialog(&owner), m_owner(owner)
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
    EDConnectTimeout->setAccessibleName(QStringLiteral("Port scanning timeout"));
    EDConnectTimeout->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    auto* label = new QLabel(QStringLiteral("Port scanning &timeout: "), this);
    label->setBuddy(EDConnectTimeout);
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    grid->addWidget(CBSaveHostHistory, 0, 0);
    grid->addWidget(sbClearHostHistory, 0, 1);
    grid->addWidget(CBShowOnlyOpenPorts, 1, 0, 1, 2);
    grid->addWidget(label, 2, 0);
    grid->addWidget(EDConnectTimeout, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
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
    QRect frame = frameGeometry();
    frame.moveCenter(m_owner.frameGeometry().center());
    move(frame.topLeft());
}

void TFrmSettings::FormShow()
{
    CBShowOnlyOpenPorts->setChecked(m_owner.ShowOnlyOpenPorts);
    CBSaveHostHistory->setChecked(m_owner.SaveHostHistory);
    EDConnectTimeout->setText(QString::number(m_owner.ConnectTimeout));
}

void TFrmSettings::BtnOKClick()
{
    int timeout = 0;
    if (!TextToInt(EDConnectTimeout->text(), timeout) || timeout > 120000 || timeout < 1) {
        m_owner.seam().message(MsgKind::Error, QStringLiteral("Port scanning timeout is from 1 to 120000!"));
        EDConnectTimeout->setFocus();
        return;
    }
    // The file first: when it cannot be written, nothing changes.
    QString error;
    if (!WriteIni(m_owner.CurrAppINI, CBShowOnlyOpenPorts->isChecked(), CBSaveHostHistory->isChecked(), timeout,
                  &error)) {
        m_owner.seam().message(MsgKind::Error, error);
        return;
    }
    m_owner.ShowOnlyOpenPorts = CBShowOnlyOpenPorts->isChecked();
    m_owner.SaveHostHistory = CBSaveHostHistory->isChecked();
    m_owner.ConnectTimeout = timeout;
    accept();
}

void TFrmSettings::BtnCancelClick()
{
    reject();
}

void TFrmSettings::sbClearHostHistoryClick()
{
    if (m_owner.seam().message(MsgKind::Information, QStringLiteral("Are you sure?"), MsgButtons::YesNo,
                               MsgAnswer::No) != MsgAnswer::Yes)
        return;
    QString error;
    if (!m_owner.history().clear(&error))
        m_owner.seam().message(MsgKind::Error, error);
}
