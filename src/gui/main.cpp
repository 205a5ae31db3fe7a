// vantrel: the desktop application.
#include "QtMainThread.h"
#include "app/VantrelAppDelegate.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/qt/QtSettings.h"
#include "ContentViews.h"
#include "notices/NoticeAlert.h"
#include "notices/RemoteNotices.h"
#include "platform/NotificationCenter.h"
#include "transfer/FoodSharing.h"
#include "reports/HeadlessPdf.h"
#include "shell/MainWindow.h"
#include "shell/QtUi.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>

namespace {

const char* const kUsage =
    "Usage: vantrel [FILE]\n"
    "       vantrel --report NAME [--from DATE] [--to DATE] --pdf OUT.pdf FILE\n"
    "The Vantrel diabetes logbook.\n\n"
    "  FILE        a data file (.vtd) to open, or a backup (.vtb) to restore into the\n"
    "              most recently opened data file\n"
    "  --report NAME --pdf OUT.pdf FILE\n"
    "              write the report NAME (class or report name) of FILE as a PDF,\n"
    "              without a window; --from/--to limit the dates\n"
    "  --help      print this help and exit\n"
    "  --version   print the program version and exit\n";

} // namespace

// In sanitizer builds (the tests'): the web engine's own library frees with a mismatched size, which is
// not ours to fix; every other check stays on. Without AddressSanitizer nothing reads this.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vantrel %s\n", VANTREL_VERSION);
            return 0;
        }
    }

    bool headless = false;
    for (int i = 1; i < argc; ++i)
        headless = headless || std::strcmp(argv[i], "--pdf") == 0 || std::strcmp(argv[i], "--report") == 0;
    // A PDF needs no screen: without one, Qt draws offscreen.
    if (headless && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The web engine's sandbox refuses to start as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The report view's web engine shares its GL contexts with the widgets: set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv); // takes Qt's own options (-platform, -style ...) out of argv
    QApplication::setApplicationName("Vantrel");
    QApplication::setOrganizationName("Vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setWindowIcon(QIcon::fromTheme("vantrel"));

    const QStringList args = QApplication::arguments();
    if (vantrel::wantsHeadlessPdf(args.mid(1))) {
        vantrel::Settings::setInstance(std::make_shared<vantrel::QtSettings>());
        const int code = vantrel::runHeadlessPdf(args.mid(1));
        vantrel::Settings::setInstance(nullptr);
        return code;
    }

    std::string file;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].startsWith('-')) {
            std::fprintf(stderr, "vantrel: unknown option %s\n%s", qPrintable(args[i]), kUsage);
            return 64;
        }
        if (!file.empty()) {
            std::fprintf(stderr, "vantrel: give one file at most\n%s", kUsage);
            return 64;
        }
        file = args[i].toStdString();
    }

    vantrel::Log::attachSystemLog("vantrel");
    vantrel::Settings::setInstance(std::make_shared<vantrel::QtSettings>());
    vantrel::MainThread::setInstance(std::make_shared<vantrel::QtMainThread>());
    auto ui = std::make_shared<vantrel::QtUi>();
    vantrel::Ui::setInstance(ui);

    // The delegate outlives the window and its views, which ask it for the open file.
    vantrel::VantrelAppDelegate delegate;
    int status = 0;
    {
        vantrel::MainWindow window(delegate);
        vantrel::installContentViews(window, delegate);
        delegate.setWindow(&window);
        ui->setMainWindow(&window);
        // The maker's notices: checked once launching has finished, shown on this window.
        auto notices = vantrel::RemoteNotices::sharedInstance();
        notices->configureForApplication();
        vantrel::NoticeAlert noticeAlert(&window);
        noticeAlert.install(*notices);
        // A shared food's answer is written back into whichever file is open then.
        vantrel::FoodSharing::setOpenDataManagerSource(delegate.dataManagerSource());
        window.show();
        if (delegate.applicationDidFinishLaunching() && !ui->terminated()) {
            vantrel::NotificationCenter::instance().post(vantrel::RemoteNotices::kDidFinishLaunchingNotification);
            if (!file.empty() && !delegate.openFile(file))
                std::fprintf(stderr, "vantrel: %s was not opened\n", file.c_str());
            if (!ui->terminated()) status = QApplication::exec();
        }
        // Uploads and the notices download hand their results to this thread: keep serving it until
        // they have ended (each has its own time-out).
        while (vantrel::FoodSharing::uploadsRunning() > 0 || notices->isDownloading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        vantrel::FoodSharing::setOpenDataManagerSource(nullptr);
        notices->delegate = nullptr;
        notices->showAlert = nullptr;
        notices->hasMainWindow = [] { return false; };
        delegate.setWindow(nullptr);
        ui->setMainWindow(nullptr);
    }
    delegate.setDataManager(nullptr); // the data file is closed before the program's statics go
    vantrel::Settings::instance().sync();
    vantrel::Ui::setInstance(nullptr);
    vantrel::MainThread::setInstance(nullptr);
    return status;
}
