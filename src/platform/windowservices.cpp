// Window services on Qt: message boxes, process facts, twips, clipboard, popup menus.
#include "platform/windowservices.h"

#include "platform/filenames.h"
#include "platform/types.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ws {
namespace {

QStringList g_args;
int g_lastError = 0;

// A Yes/No box has no way out but its two buttons, as on Windows.
class NoEscape : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
            return true;
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        return false;
    }
};

double dpiX()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

double dpiY()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchY() : 96.0;
}

} // namespace

int MsgBox(const QString &prompt, int style, const QString &title)
{
    const int buttons = style & 0x0F;
    const int icon = style & 0xF0;
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(filenames::shown(prompt));   // a file name in it may not be UTF-8
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setIcon(icon == vbInformation ? QMessageBox::Information
                : icon == vbExclamation ? QMessageBox::Warning
                : icon == 16 ? QMessageBox::Critical
                : icon == 32 ? QMessageBox::Question
                              : QMessageBox::NoIcon);

    struct Choice { QAbstractButton *button; int answer; };
    QList<Choice> choices;
    auto add = [&](const QString &text, QMessageBox::ButtonRole role, int answer) {
        choices.append({box.addButton(text, role), answer});
    };
    NoEscape noEscape;
    switch (buttons) {
    case vbYesNoCancel:
        add(QStringLiteral("Да"), QMessageBox::YesRole, vbYes);
        add(QStringLiteral("Нет"), QMessageBox::NoRole, vbNo);
        add(QStringLiteral("Отмена"), QMessageBox::RejectRole, vbCancel);
        box.setEscapeButton(choices.last().button);
        break;
    case vbYesNo:
        add(QStringLiteral("Да"), QMessageBox::YesRole, vbYes);
        add(QStringLiteral("Нет"), QMessageBox::NoRole, vbNo);
        box.installEventFilter(&noEscape);
        box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
                           & ~Qt::WindowCloseButtonHint);
        break;
    default:
        add(QStringLiteral("ОК"), QMessageBox::AcceptRole, vbOK);
        box.setEscapeButton(choices.last().button);
        break;
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(choices.first().button));
    box.exec();
    for (const Choice &c : choices)
        if (box.clickedButton() == c.button)
            return c.answer;
    return buttons == vbYesNoCancel ? vbCancel : buttons == vbYesNo ? vbNo : vbOK;
}

QString Command() { return g_args.join(QLatin1Char(' ')); }

void setCommandLine(const QStringList &argsAfterProgram) { g_args = argsAfterProgram; }

QString Dir(const QString &path)
{
    g_lastError = 0;
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QString();
    const QByteArray native = filenames::fromPath(path);
    if (native.isEmpty() || native.contains('\0'))
        return QString();
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        g_lastError = errno;
        return QString();
    }
    if (!S_ISREG(st.st_mode))
        return QString();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CurDir() { return QDir::currentPath(); }

std::intptr_t hInstance() { return reinterpret_cast<std::intptr_t>(qApp); }

int LastDllError() { return g_lastError; }

QString systemErrorText(int err)
{
    if (err == 0)
        return QString();
    // The C library speaks English in the C locale; the editor speaks Russian everywhere.
    static const struct { int err; const char *text; } russian[] = {
        {EPERM, "Операция не позволена"},
        {ENOENT, "Нет такого файла или каталога"},
        {EIO, "Ошибка ввода-вывода"},
        {ENXIO, "Нет такого устройства или адреса"},
        {EBADF, "Неверный дескриптор файла"},
        {EAGAIN, "Ресурс временно недоступен"},
        {ENOMEM, "Недостаточно памяти"},
        {EACCES, "Отказано в доступе"},
        {EBUSY, "Устройство или ресурс занято"},
        {EEXIST, "Файл уже существует"},
        {EXDEV, "Неверная ссылка между устройствами"},
        {ENODEV, "Нет такого устройства"},
        {ENOTDIR, "Это не каталог"},
        {EISDIR, "Это каталог"},
        {EINVAL, "Недопустимый аргумент"},
        {ENFILE, "Слишком много открытых файлов в системе"},
        {EMFILE, "Слишком много открытых файлов"},
        {ETXTBSY, "Текстовый файл занят"},
        {EFBIG, "Файл слишком велик"},
        {ENOSPC, "На устройстве не осталось свободного места"},
        {ESPIPE, "Недопустимое перемещение"},
        {EROFS, "Файловая система доступна только для чтения"},
        {EMLINK, "Слишком много ссылок"},
        {EPIPE, "Обрыв канала"},
        {ENAMETOOLONG, "Слишком длинное имя файла"},
        {ELOOP, "Слишком много уровней символических ссылок"},
        {EDQUOT, "Превышена дисковая квота"},
        {ESTALE, "Устаревший дескриптор файла"},
        {EOVERFLOW, "Значение слишком велико для определённого типа данных"},
        {ENOTEMPTY, "Каталог не пуст"},
        {EINTR, "Прерван системный вызов"},
        {ETIMEDOUT, "Время ожидания соединения истекло"},
        {ENOTSUP, "Операция не поддерживается"},
    };
    for (const auto &r : russian)
        if (r.err == err)
            return QString::fromUtf8(r.text);
    return QString::fromLocal8Bit(std::strerror(err));
}

int twipsToPixelsX(double twips) { return qRound(twips * dpiX() / TwipsPerInch); }
int twipsToPixelsY(double twips) { return qRound(twips * dpiY() / TwipsPerInch); }
double pixelsToTwipsX(double px) { return px * TwipsPerInch / dpiX(); }
double pixelsToTwipsY(double px) { return px * TwipsPerInch / dpiY(); }

int ScaleWidth(const QWidget *w) { return qRound(pixelsToTwipsX(w->width())); }
int ScaleHeight(const QWidget *w) { return qRound(pixelsToTwipsY(w->height())); }

int Height(const QWidget *w) { return qRound(pixelsToTwipsY(w->frameGeometry().height())); }

void setHeight(QWidget *w, int twips)
{
    const int frame = w->frameGeometry().height() - w->height();
    w->resize(w->width(), qMax(0, twipsToPixelsY(twips) - frame));
}

// Qt reads "[*]" in a title as its modified mark; doubled, it shows as written. A caption that
// names a file whose name is not UTF-8 is shown readably and read back with the name's bytes.
static const char *const ExactCaption = "listarCaption";

QString Caption(const QWidget *w)
{
    const QString title = w->windowTitle().replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
    const QString exact = w->property(ExactCaption).toString();
    return filenames::shown(exact) == title ? exact : title;
}

void setCaption(QWidget *w, const QString &caption)
{
    w->setProperty(ExactCaption, caption);
    w->setWindowTitle(filenames::shown(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

namespace Clipboard {
void Clear() { QGuiApplication::clipboard()->clear(); }
void SetText(const QString &text) { QGuiApplication::clipboard()->setText(text); }
QString GetText() { return QGuiApplication::clipboard()->text(); }
} // namespace Clipboard

void PopupMenu(QMenu *menu, int /*flags*/)
{
    menu->exec(QCursor::pos());
}

void End()
{
    QCoreApplication::exit(0);
}

} // namespace ws
