#include <QApplication>
#include <QLabel>

// Placeholder until the main window lands: proves the Qt build and the display.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    QApplication::setOrganizationName("Vantrel");
    QLabel label("Vantrel");
    label.show();
    return QApplication::exec();
}
