#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TFrmPortScan;

/// The port scanner's settings dialog; it writes "PortScan.Ini" on OK.
class TFrmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmSettings(TFrmPortScan& owner);

    void FormShow();
    void BtnOKClick();
    void BtnCancelClick();
    void sbClearHostHistoryClick();

    QCheckBox* CBSaveHostHistory = nullptr;
    QPushButton* sbClearHostHistory = nullptr;
    QCheckBox* CBShowOnlyOpenPorts = nullptr;
    QLineEdit* EDConnectTimeout = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFrmPortScan& m_owner;
};
