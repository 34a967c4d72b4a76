// Листарь: start-up.
#include "app/form1.h"
#include "platform/application.h"
#include "platform/windowservices.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::initApplication(app);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    ws::setCommandLine(args);

    Form1 form;
    form.Form_Load();
    form.show();
    return app.exec();
}
