// vantrel: the desktop application.
#include "QtMainThread.h"
#include "app/VantrelAppDelegate.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/Ui.h"
#include "platform/qt/QtSettings.h"
#include "shell/MainWindow.h"
#include "shell/QtUi.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kUsage =
    "Usage: vantrel [FILE]\n"
    "The Vantrel diabetes logbook.\n\n"
    "  FILE        a data file (.vtd) to open, or a backup (.vtb) to restore into the\n"
    "              most recently opened data file\n"
    "  --help      print this help and exit\n"
    "  --version   print the program version and exit\n";

} // namespace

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

    QApplication app(argc, argv); // takes Qt's own options (-platform, -style ...) out of argv
    QApplication::setApplicationName("Vantrel");
    QApplication::setOrganizationName("Vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setWindowIcon(QIcon::fromTheme("vantrel"));

    std::string file;
    const QStringList args = QApplication::arguments();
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
        // The content views take their placeholders' places here, each over the delegate's open file:
        // window.setContentView(vantrel::ShellView::Records,
        //                       new vantrel::RecordsView(delegate.dataManagerSource()));
        delegate.setWindow(&window);
        ui->setMainWindow(&window);
        window.show();
        if (delegate.applicationDidFinishLaunching() && !ui->terminated()) {
            if (!file.empty() && !delegate.openFile(file))
                std::fprintf(stderr, "vantrel: %s was not opened\n", file.c_str());
            if (!ui->terminated()) status = QApplication::exec();
        }
        delegate.setWindow(nullptr);
        ui->setMainWindow(nullptr);
    }
    delegate.setDataManager(nullptr); // the data file is closed before the program's statics go
    vantrel::Settings::instance().sync();
    vantrel::Ui::setInstance(nullptr);
    vantrel::MainThread::setInstance(nullptr);
    return status;
}
