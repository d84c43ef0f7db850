#include "ProcFs.h"

#include "linux/ProcExe.h"

#include <QFile>

int ReadProcessExe(const QString& procRoot, uint32_t pid, QString& path)
{
    std::string bytes;
    if (const int rc = ReadProcessExePath(QFile::encodeName(procRoot).toStdString(), pid, bytes))
        return rc;
    path = QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
    return 0;
}
