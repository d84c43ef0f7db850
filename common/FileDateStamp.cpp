#include "FileDateStamp.h"

qint32 FileDateStamp(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Seven bits of year from 1980: anything outside has no packed form.
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    const quint32 packed = quint32(d.year() - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16 |
                           quint32(t.hour()) << 11 | quint32(t.minute()) << 5 | quint32(t.second() / 2);
    return qint32(packed); // two's complement: the year bit 31 makes it negative from 2044 on
}
