#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Qt, fontconfig, D-Bus and the GL stack keep allocations for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libQt6WebEngine\n"
           "leak:libdbus\nleak:libglib\nleak:libgobject\nleak:libEGL\nleak:libGLX\nleak:libgallium\n"
           "leak:swrast\nleak:libxkbcommon\n";
}

// The web engine's own Chromium code frees some objects through a base without a virtual destructor of
// matching size; that is inside the distribution's library, not ours, and would abort every page test.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// The widgets need one QApplication for the whole run; the offscreen platform keeps it headless.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    testing::InitGoogleTest(&argc, argv);
    // The web engine shares its GL contexts with the widgets; it must be told before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    QApplication::setOrganizationName("Vantrel");
    return RUN_ALL_TESTS();
}
