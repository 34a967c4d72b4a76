// Листарь: start-up.
#include "app/form1.h"
#include "platform/desktop/application.h"
#include "platform/desktop/commandline.h"
#include "platform/files/filenames.h"
#include "platform/desktop/windowservices.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The whole command line is the document's path: Qt sees none of it, so that a file
    // named like one of its options ("-reverse", "-style") opens like any other. A name's
    // bytes are kept as they are, UTF-8 or not.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << filenames::toPath(QByteArray(argv[i]));
    const cmdline::Request request = cmdline::read(args);
    if (request.what != cmdline::Request::Edit) {
        const QString text = request.what == cmdline::Request::Help ? cmdline::usage() : cmdline::version();
        std::fputs(text.toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // One document to a window, as when each was opened by itself; started before this
    // process has any threads.
    for (qsizetype i = 1; i < request.documents.size(); ++i)
        cmdline::startAnother(request.documents[i]);

    int qtArgc = 1;
    platform::startFontSetup();
    QApplication app(qtArgc, argv);
    platform::initApplication(app);
    ws::setCommandLine({request.documents.value(0)});

    int code = 0;
    {
        Form1 form;
        form.Form_Load();
        form.show();
        code = app.exec();
    }
    return platform::leaveApplication(code);
}
