#pragma once

#include <QDialog>

class QTextEdit;

/// The port scanner's manual.
class TFrmHelp : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmHelp(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextEdit* RichEdit1 = nullptr; ///< tests find it by this object name
};
