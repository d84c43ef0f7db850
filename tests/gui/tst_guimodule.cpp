// The window module shares the program's process-wide formats: loaded as the program loads it, after
// the launcher fixed the formats under a 12-hour locale, its "Created" texts show 12-hour times.
#include "CommonFunctions.h"
#include "CoreDates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <dlfcn.h>
#include <locale.h>

TEST(GuiModule, CreatedTextFollowsTheFormatsTheLauncherFixed)
{
    // The ctest entry runs this under en_US.UTF-8; without that locale on the machine the user's
    // setting cannot be shown (scripts/setup.sh generates it).
    const locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr));
    if (!probe)
        GTEST_SKIP() << "the en_US.UTF-8 locale is not installed (locale-gen en_US.UTF-8)";
    freelocale(probe);

    InitFormatSettings(); // what the launcher does first
    if (TimeOfDayText(21, 14, 3).find("21") != std::string::npos)
        GTEST_SKIP() << "the locale of this run has no 12-hour time: " << LongTimePattern();

    void* module = dlopen(LINKWATCH_GUI_MODULE, RTLD_NOW | RTLD_LOCAL); // as the launcher loads it
    ASSERT_NE(module, nullptr) << dlerror();
    using CreatedText = int (*)(double, char*, int);
    auto createdText = reinterpret_cast<CreatedText>(dlsym(module, "linkwatch_gui_created_text"));
    ASSERT_NE(createdText, nullptr) << dlerror();

    char text[128];
    ASSERT_GT(createdText(DateTimeToDays(QDateTime(QDate(2025, 12, 8), QTime(21, 14, 3))), text, sizeof text), 0);
    // A module with a copy of its own would show its never-initialised 24-hour default, "21:14:03".
    const QString created = QString::fromUtf8(text);
    EXPECT_TRUE(created.startsWith(QStringLiteral("08.12.2025 09:14:03"))) << text;
    EXPECT_TRUE(created.endsWith(QStringLiteral("PM"))) << text;
    EXPECT_EQ(created, DateTimeToText(QDateTime(QDate(2025, 12, 8), QTime(21, 14, 3))));
    // Left loaded: the window libraries do not expect to be unloaded.
}
