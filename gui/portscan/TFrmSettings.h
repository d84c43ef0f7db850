#pragma once

#include "ScanSettings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class UiSeam;

/// The port scanner's settings dialog. It shows the settings it is given and hands the user's choice to
/// its owner, which stores and applies it; the dialog closes only once that succeeded.
class TFrmSettings : public QDialog
{
    Q_OBJECT
public:
    /// Stores and applies a choice; returns an error text to show, empty on success.
    using Apply = std::function<QString(const ScanSettings& choice)>;
    /// Empties the host history; returns an error text to show, empty on success.
    using ClearHistory = std::function<QString()>;

    TFrmSettings(QWidget* parent, UiSeam& seam, const ScanSettings& current, Apply apply, ClearHistory clearHistory);

    void FormShow();
    void BtnOKClick();
    void BtnCancelClick();
    void sbClearHostHistoryClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    UiSeam& m_seam;
    ScanSettings m_current;
    Apply m_apply;
    ClearHistory m_clearHistory;

    // Tests find these by their object names.
    QCheckBox* CBSaveHostHistory = nullptr;
    QPushButton* sbClearHostHistory = nullptr;
    QCheckBox* CBShowOnlyOpenPorts = nullptr;
    QLineEdit* EDConnectTimeout = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
};
