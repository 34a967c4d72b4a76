// Finds real modal dialogs as they open and presses their buttons.
#include "testutil.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace testutil {

struct BoxAnswerer::State {
    QStringList answers;
    QList<SeenBox> seen;
    QPointer<QTimer> timer;
    QPointer<QMessageBox> last;
};

BoxAnswerer::BoxAnswerer(QStringList answers) : s_(std::make_shared<State>())
{
    s_->answers = std::move(answers);
    auto *t = new QTimer(qApp);
    s_->timer = t;
    std::weak_ptr<State> weak = s_;
    QObject::connect(t, &QTimer::timeout, t, [weak] {
        auto s = weak.lock();
        if (!s || s->answers.isEmpty())
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box == s->last)
                continue;
            SeenBox seen;
            seen.shown = true;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            QList<QAbstractButton *> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
                return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
            });
            for (QAbstractButton *b : buttons)
                seen.buttons << b->text();
            if (box->defaultButton())
                seen.defaultButton = box->defaultButton()->text();
            s->seen << seen;
            const QString answer = s->answers.takeFirst();
            s->last = box;
            for (QAbstractButton *b : buttons) {
                if (b->text() == answer) {
                    QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                    return;
                }
            }
            qWarning("BoxAnswerer: no button %s in box \"%s\"", qPrintable(answer), qPrintable(seen.text));
            QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
            return;
        }
    });
    t->start(10);
}

BoxAnswerer::~BoxAnswerer()
{
    if (s_->timer)
        s_->timer->deleteLater();
}

const QList<SeenBox> &BoxAnswerer::seen() const { return s_->seen; }
bool BoxAnswerer::done() const { return s_->answers.isEmpty(); }

struct FileDialogAnswerer::State {
    QList<std::function<void(QFileDialog *)>> fns;
    int handled = 0;
    QPointer<QTimer> timer;
    QPointer<QFileDialog> last;
};

FileDialogAnswerer::FileDialogAnswerer(std::function<void(QFileDialog *)> fn)
    : FileDialogAnswerer(QList<std::function<void(QFileDialog *)>>{std::move(fn)})
{
}

FileDialogAnswerer::FileDialogAnswerer(QList<std::function<void(QFileDialog *)>> fns)
    : s_(std::make_shared<State>())
{
    s_->fns = std::move(fns);
    auto *t = new QTimer(qApp);
    s_->timer = t;
    std::weak_ptr<State> weak = s_;
    QObject::connect(t, &QTimer::timeout, t, [weak] {
        auto s = weak.lock();
        if (!s || s->handled >= s->fns.size())
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dlg = qobject_cast<QFileDialog *>(w);
            // The dialog just answered may still be on screen until its queued answer runs.
            if (dlg && dlg->isVisible() && dlg != s->last) {
                s->last = dlg;
                s->fns[s->handled++](dlg);
                return;
            }
        }
    });
    t->start(10);
}

FileDialogAnswerer::~FileDialogAnswerer()
{
    if (s_->timer)
        s_->timer->deleteLater();
}

int FileDialogAnswerer::handled() const { return s_->handled; }

QString fileDialogName(QFileDialog *dlg)
{
    auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

void cancelFileDialog(QFileDialog *dlg)
{
    auto *box = dlg->findChild<QDialogButtonBox *>();
    QAbstractButton *cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
    if (cancel)
        QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
}

namespace {

void typeFileName(QFileDialog *dlg, const QString &name)
{
    auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (edit) {
        // Typing into the name box drops the list's selection (the proposed name's file), as
        // it does with the focus in the box; otherwise the dialog would return that file.
        if (auto *list = dlg->findChild<QAbstractItemView *>(QStringLiteral("listView")))
            list->clearSelection();
        edit->setText(name);
    } else {
        dlg->selectFile(name);
    }
}

} // namespace

void acceptFileDialog(QFileDialog *dlg, const QString &name, int filterIndex)
{
    if (filterIndex > 0)
        dlg->selectNameFilter(dlg->nameFilters().value(filterIndex - 1));
    typeFileName(dlg, name);
    QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
}

bool pressFileDialogButton(QFileDialog *dlg, const QString &name)
{
    auto *box = dlg->findChild<QDialogButtonBox *>();
    QPushButton *button = box ? box->button(dlg->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                         : QDialogButtonBox::Open)
                              : nullptr;
    if (!button) {
        QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
        return false;
    }
    typeFileName(dlg, name);
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    return true;
}

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    return QTest::qWaitFor(cond, timeoutMs);
}

bool showFocused(QWidget *window, QWidget *focus)
{
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    focus->setFocus();
    return waitFor([focus] { return focus->hasFocus(); });
}

QString tempDir()
{
    static QList<std::shared_ptr<QTemporaryDir>> dirs;
    auto d = std::make_shared<QTemporaryDir>();
    dirs << d;
    return d->path();
}

QString textFontFamily()
{
    const QString times = QStringLiteral("Times New Roman");
    return QFontDatabase::hasFamily(times) ? times : QStringLiteral("Liberation Serif");
}

int widthIn(const QString &family, double pointSize, const QString &text)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    return int(QFontMetricsF(font).horizontalAdvance(text));
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QCOMPARE(f.error(), QFileDevice::NoError);
}

quint32 seedFor(const char *what, quint32 fallback)
{
    bool ok = false;
    const quint32 env = qEnvironmentVariable("LISTAR_SEED").toUInt(&ok);   // any seed printed, above 2^31 too
    const quint32 seed = ok ? env : fallback ? fallback : QRandomGenerator::global()->generate();
    qInfo("%s: seed %u (LISTAR_SEED=%u repeats it)", what, seed, seed);
    return seed;
}

int run(const QString &program, const QStringList &args, QByteArray *out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace testutil
