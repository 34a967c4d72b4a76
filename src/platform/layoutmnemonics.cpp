// Access keys of menus by physical key: the marked letter's key works under the other layout too.
#include "platform/keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace keys {
namespace {

QChar mnemonicOf(const QAction *a)
{
    if (a->isSeparator() || !a->isVisible())
        return QChar();
    const QKeySequence m = QKeySequence::mnemonic(a->text());
    if (m.isEmpty())
        return QChar();
    return QChar(char16_t(m[0].key() & 0xffff)).toUpper();
}

// The action of the widget whose access key is c, if any.
QAction *withMnemonic(const QWidget *w, QChar c)
{
    if (c.isNull())
        return nullptr;
    c = c.toUpper();
    for (QAction *a : w->actions())
        if (mnemonicOf(a) == c)
            return a;
    return nullptr;
}

QChar ownChar(const QKeyEvent *e)
{
    if (e->text().size() == 1 && e->text().at(0).isPrint())
        return e->text().at(0);
    if (e->key() > 0x20 && e->key() < 0x10000)
        return QChar(char16_t(e->key()));
    return QChar();
}

class LayoutMnemonics : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType())
            return false;
        auto *ke = static_cast<QKeyEvent *>(e);
        auto *w = static_cast<QWidget *>(o);
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (mods & (Qt::ControlModifier | Qt::MetaModifier))
            return false;
        if (qobject_cast<QMenu *>(w) || qobject_cast<QMenuBar *>(w))
            return itemKey(w, ke);
        if (mods & Qt::AltModifier)
            return barKey(w, ke);
        return false;
    }

private:
    // A key in an open menu or the focused menu bar: its items match by typed character.
    static bool itemKey(QWidget *menu, QKeyEvent *ke)
    {
        const QChar own = ownChar(ke);
        if (own.isNull() || withMnemonic(menu, own))
            return false;
        const QChar other = otherLayoutChar(ke);
        if (!withMnemonic(menu, other))
            return false;
        QKeyEvent again(QEvent::KeyPress, other.toUpper().unicode(), ke->modifiers(), QString(other));
        QCoreApplication::sendEvent(menu, &again);
        return true;
    }

    // Alt and a key in a window with a menu bar: the bar's own access keys came first as
    // shortcuts, so this key matched none of them under the active layout.
    static bool barKey(QWidget *w, QKeyEvent *ke)
    {
        auto *bar = w->window()->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
        if (!bar || !bar->isVisible() || withMnemonic(bar, ownChar(ke)))
            return false;
        QAction *a = withMnemonic(bar, otherLayoutChar(ke));
        if (!a || !a->isEnabled())
            return false;
        bar->setActiveAction(a);
        return true;
    }
};

} // namespace

void installLayoutMnemonics(QApplication &app)
{
    app.installEventFilter(new LayoutMnemonics(&app));
}

} // namespace keys
