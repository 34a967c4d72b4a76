// Program-wide set-up shared by the program and the tests.
#include "platform/desktop/application.h"

#include "platform/desktop/keys.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStyleOption>
#include <QThreadPool>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include <fontconfig/fontconfig.h>

// The resources live in a static library: their registration must be pulled in by hand.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace platform {
namespace {

// An icon of PNG files read as PNG alone: a reader left to guess a format first offers the file
// to every image plugin, each loaded for it, which at start-up costs more than the icons.
QIcon pngIcon(std::initializer_list<QString> files)
{
    QIcon icon;
    for (const QString &file : files) {
        QImageReader png(file, "png");
        png.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(png.read()));
    }
    return icon;
}

// Dialog buttons stand in the Windows order (Да, Нет, Отмена, ОК) on every desktop; the control
// with the focus shows it, a dotted frame in the colour of its caption, however it got the focus
// (Qt's styles draw none after a click, and Fusion's own is too faint to see or none on a button).
class WindowsButtonOrder : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *opt, const QWidget *w,
                  QStyleHintReturn *ret) const override
    {
        if (hint == SH_DialogButtonLayout)
            return QDialogButtonBox::WinLayout;
        return QProxyStyle::styleHint(hint, opt, w, ret);
    }

    // The menu bar asks for this one as it is made; Qt's own reads its files the way pngIcon
    // does not.
    QIcon standardIcon(StandardPixmap sp, const QStyleOption *opt, const QWidget *w) const override
    {
        if (sp != SP_ToolBarHorizontalExtensionButton)
            return QProxyStyle::standardIcon(sp, opt, w);
        const bool rtl = (opt ? opt->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
        const QString stem = QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-h-")
                             + (rtl ? QStringLiteral("rtl-") : QString());
        return pngIcon({stem + QStringLiteral("8.png"), stem + QStringLiteral("16.png"), stem + QStringLiteral("32.png")});
    }

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        if (pe == PE_FrameFocusRect) {
            focusMark(opt->rect, opt->palette.color(qobject_cast<const QPushButton *>(w) ? QPalette::ButtonText
                                                                                          : QPalette::WindowText),
                      p);
            return;
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        QProxyStyle::drawControl(ce, opt, p, w);
        if (ce == CE_PushButton && (opt->state & State_HasFocus)) {
            QStyleOption inner(*opt);
            inner.rect = subElementRect(SE_PushButtonFocusRect, opt, w);
            focusMark(inner.rect, opt->palette.color(QPalette::ButtonText), p);
        }
    }

private:
    static void focusMark(const QRect &r, const QColor &ink, QPainter *p)
    {
        if (r.width() < 3 || r.height() < 3)
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(ink, 1, Qt::DotLine));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->restore();
    }
};

// startFontSetup's thread, until initApplication has waited for it.
std::thread *fontSetup = nullptr;

// Qt's own dialogs keep what they were left at (the file dialog: its folders, places, sidebar,
// columns and view) in the user's settings file, QtProject.conf, and bring it back in the next
// program. This editor keeps no settings, so the process's settings of either scope point into
// /dev/null, a file, where no folder can ever be made, not even by root: nothing is read, and
// writing fails quietly. Every run starts from the same defaults, and a killed one leaves
// nothing behind.
void keepNoSettings()
{
    const QString nowhere = QStringLiteral("/dev/null/listar");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, nowhere);
}

} // namespace

void startFontSetup()
{
    try {
        fontSetup = new std::thread([] { FcInit(); });
    } catch (const std::exception &) {
        fontSetup = nullptr;   // Qt starts it itself
    }
}

void initApplication(QApplication &app)
{
    // Nothing of Qt has used fonts yet; from here on it may.
    if (fontSetup) {
        fontSetup->join();
        delete fontSetup;
        fontSetup = nullptr;
    }
    // A write beyond the file-size limit then fails with EFBIG and Save reports it, instead of
    // the signal ending the program with the user's edits.
    std::signal(SIGXFSZ, SIG_IGN);
    keepNoSettings();
    // Qt's raster engine cuts each fill of more than 95 rows (a scroll bar, the text area's
    // background) into pieces of 64 rows, hands them to the global thread pool and waits: a
    // repaint woke a thread for each piece, which cost more than the painting. One thread takes
    // them in turn; nothing of this program's own uses that pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    app.setApplicationName(QStringLiteral("listar"));
    app.setApplicationDisplayName(QString());
    app.setApplicationVersion(QStringLiteral(LISTAR_VERSION));
    app.setStyle(new WindowsButtonOrder(app.style()->name()));

    initResources();
    // The window's own sizes; the desktop's menus and launchers take the bigger ones from the
    // installed icon theme. Each size here is decoded at every start and sent to the X server
    // with every window.
    QApplication::setWindowIcon(pngIcon({QStringLiteral(":/icons/listar-16.png"), QStringLiteral(":/icons/listar-32.png"),
                                         QStringLiteral(":/icons/hicolor/48x48/apps/listar.png"),
                                         QStringLiteral(":/icons/hicolor/64x64/apps/listar.png")}));

    // The user interface is Russian whatever the locale, Qt's own dialogs too.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *name : {"qtbase_ru", "qt_ru"}) {
        auto *t = new QTranslator(&app);
        if (t->load(QString::fromLatin1(name), dir))
            QCoreApplication::installTranslator(t);
        else
            delete t;
    }

    QFont::insertSubstitutions(QStringLiteral("Times New Roman Cyr"),
                               {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                                QStringLiteral("serif")});
    // The dialogs' design sizes are made for the classic 8-point dialog font.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    keys::installLayoutMnemonics(app);
}

int leaveApplication(int code)
{
    // Qt 6.4's Wayland client can hang for good in its display's destructor, waiting for its
    // event thread; every window is closed and every file written by now, so the process ends
    // without taking the connection down.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace platform
