#pragma once

#include "NameResolver.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <mutex>

/// A resolver that answers from a table, can hold a name (or every name) until released, and counts calls.
/// Thread-safe: the pool calls it from its workers.
class FakeResolver : public NameResolver
{
public:
    struct Answer
    {
        QStringList names;
        int error = 0;
    };

    ~FakeResolver() override { releaseAll(); }

    void setAnswer(const QString& name, const QStringList& answers, int error = 0)
    {
        std::lock_guard lock(m_mutex);
        m_answers[name] = Answer{answers, error};
    }
    /// An answer for forward look-ups of one family only; it comes before setAnswer's.
    void setFamilyAnswer(const QString& name, TSocketFamily family, const QStringList& answers, int error = 0)
    {
        std::lock_guard lock(m_mutex);
        m_familyAnswers[familyKey(name, family)] = Answer{answers, error};
    }
    /// The machine's own name as this resolver tells it; empty means it cannot be had.
    void setLocalHostName(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_localHostName = name;
    }
    QString localHostName() override
    {
        std::lock_guard lock(m_mutex);
        return m_localHostName;
    }

    /// Holds every look-up until releaseAll(); hold(name) holds only that name.
    void holdAll()
    {
        std::lock_guard lock(m_mutex);
        m_holdAll = true;
    }
    void hold(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(name);
    }
    void release(const QString& name)
    {
        std::lock_guard lock(m_mutex);
        m_held.remove(name);
        m_cv.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_holdAll = false;
        m_held.clear();
        m_cv.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int running() const
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    int peakRunning() const
    {
        std::lock_guard lock(m_mutex);
        return m_peak;
    }
    QStringList asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

    int resolve(const QString& name, bool reverse, TSocketFamily family, QStringList& answers) override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_asked.append(name);
        m_peak = std::max(m_peak, ++m_running);
        m_cv.wait(lock, [&] { return !m_holdAll && !m_held.contains(name); });
        --m_running;
        if (const auto it = m_familyAnswers.constFind(familyKey(name, family));
            !reverse && it != m_familyAnswers.cend()) {
            answers << it->names;
            return it->error;
        }
        if (m_answers.contains(name)) {
            answers << m_answers[name].names;
            return m_answers[name].error;
        }
        // No entry: a made-up name, or an address for a forward look-up.
        answers << (reverse ? QStringLiteral("host-") +
                                  QString(name)
                                      .replace(QLatin1Char(':'), QLatin1Char('-'))
                                      .replace(QLatin1Char('.'), QLatin1Char('-')) +
                                  QStringLiteral(".example")
                            : QStringLiteral("192.0.2.7"));
        return 0;
    }

private:
    static QString familyKey(const QString& name, TSocketFamily family)
    {
        return name + QLatin1Char('/') + QString::number(int(family));
    }

    mutable std::mutex m_mutex;
    QHash<QString, Answer> m_familyAnswers;
    QString m_localHostName = QStringLiteral("testhost");
    std::condition_variable m_cv;
    QHash<QString, Answer> m_answers;
    QSet<QString> m_held;
    bool m_holdAll = false;
    int m_calls = 0;
    int m_running = 0;
    int m_peak = 0;
    QStringList m_asked;
};
