#pragma once

#include <QDialog>

class QTextEdit;

/// The port scanner's manual.
class TFrmHelp : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmHelp(QWidget* parent = nullptr);

    QTextEdit* RichEdit1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
