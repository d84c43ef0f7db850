#pragma once
// One window under test and what it stands on: the seam, the clock, fake platforms, a home and a settings
// folder of its own. A test keeps one in a std::optional, emplaced in init() and reset in cleanup().

#include "MonitorGrid.h"
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"
#include "fakes/FakeClock.h"
#include "fakes/FakePlatforms.h"
#include "fakes/FakeSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

/** @brief The child of a window with this object name; the test stops with the name when there is none. */
template <typename T = QObject> T* Part(const QObject* window, const char* name)
{
    T* part = window->findChild<T*>(QString::fromLatin1(name));
    if (!part)
        qFatal("the window has no %s named \"%s\"", T::staticMetaObject.className(), name);
    return part;
}

/** @brief The main window's table model and grid. */
inline MonitorTableModel* Model(const QObject* window)
{
    return Part<MonitorTableModel>(window, "FDMemIpConnsList");
}
inline MonitorGrid* Grid(const QObject* window)
{
    return Part<MonitorGrid>(window, "DBGFDMemIpConnsList");
}

struct WindowFixture
{
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/lwhomeXXXXXX")}; ///< LINKWATCH_HOME: no dot in its name
    QTemporaryDir settings; ///< QSettings of the user scope, empty at the start
    FakeSeam seam;
    FakeClock clock;
    FakePlatforms fakes;
    std::unique_ptr<TFrmLinkwatchT> window; ///< declared last: goes before what it uses

    WindowFixture()
    {
        qputenv("LINKWATCH_HOME", QFile::encodeName(home.path()));
        if (QCoreApplication::organizationName().isEmpty())
            QCoreApplication::setOrganizationName(QStringLiteral("linkwatch"));
        if (QCoreApplication::applicationName().isEmpty())
            QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        QSettings().clear();
    }
    ~WindowFixture()
    {
        window.reset();
        qunsetenv("LINKWATCH_HOME");
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    /** @brief The main window over the fakes (or other platforms), made and kept here. */
    TFrmLinkwatchT* makeWindow() { return makeWindow(fakes.platforms()); }
    TFrmLinkwatchT* makeWindow(const Platforms& platforms)
    {
        window = std::make_unique<TFrmLinkwatchT>(seam, platforms, clock);
        return window.get();
    }
};
