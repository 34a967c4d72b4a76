// The editing control over QScintilla: text, selection, undo messages, files and events.
#include "platform/richtextbox_p.h"

#include "platform/codepage.h"
#include "platform/keys.h"
#include "platform/windowservices.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>


using SCI = QsciScintillaBase;

namespace {

QStringList localFiles(const QMimeData *m)
{
    QStringList files;
    if (!m || !m->hasUrls())
        return files;
    for (const QUrl &u : m->urls())
        if (u.isLocalFile())
            files << u.toLocalFile();
    return files;
}

// QScintilla's accessible answers every repaint by counting the characters from the start of
// the text to the caret: at the end of a big file each keystroke would scan all of it. Unless
// an assistive technology is listening, the editor is described without it.
QAccessibleInterface *plainAccessible(const QString &className, QObject *object)
{
    if (QAccessible::isActive() || !qobject_cast<SciEdit *>(object)
        || className != QLatin1String("SciEdit"))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

} // namespace

// ---------------------------------------------------------------- SciEdit

SciEdit::SciEdit(RichTextBox *owner, RichTextBoxPrivate *control)
    : QsciScintillaBase(owner), owner_(owner), control_(control)
{
    // After QScintilla's own factory, which its first widget installs: the last one asked first.
    static const bool installed = (QAccessible::installFactory(plainAccessible), true);
    Q_UNUSED(installed);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);   // drops land on the viewport, which passes them here
}

void SciEdit::keyPressEvent(QKeyEvent *e)
{
    if (keys::toWindow(this, e, owner_->KeyDown)) {
        e->accept();
        return;
    }
    // What is left is the control's: its key table, and Ctrl+Y here so that redo runs in one
    // go, as undo does.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (keys::virtualKey(e) == vbKeyY && keys::shiftMask(mods) == vbCtrlMask) {
        if (send(SCI_CANREDO))
            bulkChange(this, [this] { send(SCI_REDO); });
        e->accept();
        return;
    }
    // A Ctrl or Alt chord that nothing took types nothing, as in a notepad (Ctrl+Alt is AltGr).
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && !e->text().isEmpty()) {
        QKeyEvent bare(e->type(), e->key(), mods, e->nativeScanCode(), e->nativeVirtualKey(),
                       e->nativeModifiers(), QString(), e->isAutoRepeat(), quint16(e->count()));
        QsciScintillaBase::keyPressEvent(&bare);
        e->setAccepted(bare.isAccepted());
        return;
    }
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !e->text().isEmpty()) {
        e->ignore();
        return;
    }
    QsciScintillaBase::keyPressEvent(e);
}

void SciEdit::mousePressEvent(QMouseEvent *e)
{
    if (owner_->MouseDown) {
        std::int16_t button = 0;
        switch (e->button()) {
        case Qt::LeftButton: button = vbLeftButton; break;
        case Qt::RightButton: button = vbRightButton; break;
        case Qt::MiddleButton: button = vbMiddleButton; break;
        default: break;
        }
        const QPointF p = e->position();
        owner_->MouseDown(button, keys::shiftMask(e->modifiers()),
                          float(ws::pixelsToTwipsX(p.x())), float(ws::pixelsToTwipsY(p.y())));
    }
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QsciScintillaBase::mousePressEvent(e);
}

void SciEdit::contextMenuEvent(QContextMenuEvent *e)
{
    e->accept();   // the window shows its own menu on the right button's press
}

void SciEdit::dragEnterEvent(QDragEnterEvent *e)
{
    if (!localFiles(e->mimeData()).isEmpty()) {
        e->acceptProposedAction();
        return;
    }
    if (e->source() == this) {   // moving a selection inside the text
        QsciScintillaBase::dragEnterEvent(e);
        return;
    }
    e->ignore();
}

void SciEdit::dragMoveEvent(QDragMoveEvent *e)
{
    if (!localFiles(e->mimeData()).isEmpty()) {
        e->acceptProposedAction();
        return;
    }
    if (e->source() == this) {
        QsciScintillaBase::dragMoveEvent(e);
        return;
    }
    e->ignore();
}

void SciEdit::dropEvent(QDropEvent *e)
{
    const QStringList files = localFiles(e->mimeData());
    if (!files.isEmpty()) {
        e->acceptProposedAction();
        if (owner_->OLEDragDrop)
            owner_->OLEDragDrop(files);
        return;
    }
    if (e->source() == this) {
        QsciScintillaBase::dropEvent(e);
        return;
    }
    e->ignore();   // text or anything else from outside changes nothing
}

// ---------------------------------------------------------------- RichTextBoxPrivate

RichTextBoxPrivate::RichTextBoxPrivate(RichTextBox *q_) : q(q_), sci(new SciEdit(q_, this)) {}

void RichTextBoxPrivate::chooseNotices()
{
    constexpr long QuietAbove = 4 << 20;   // bytes: each keystroke there would scan the text
    sci->send(SCI::SCI_SETMODEVENTMASK, byteLength() > QuietAbove ? QuietNoticeMask : long(SCI::SC_MODEVENTMASKALL));
}

void RichTextBoxPrivate::checkInsertion()
{
    auto &u = unencodable;
    if (u.pendingPos < 0)
        return;
    if (!u.possible) {
        const auto *p = reinterpret_cast<const char *>(
            sci->send(SCI::SCI_GETRANGEPOINTER, (unsigned long)u.pendingPos, u.pendingLength));
        u.possible = !p || codepage::utf8HasUnencodable(p, u.pendingLength);
    }
    u.pendingPos = -1;
}

void RichTextBoxPrivate::setupDocument()
{
    sci->send(SCI::SCI_SETCODEPAGE, SCI::SC_CP_UTF8);
    indexed = false;
    positionsChanged();
}

// Built on first use: for a big file it costs about as much as reading it, and a file that is
// only looked at never needs it. Scintilla keeps it up to date through every edit afterwards.
void RichTextBoxPrivate::ensureIndex() const
{
    if (indexed)
        return;
    sci->send(SCI::SCI_ALLOCATELINECHARACTERINDEX, SCI::SC_LINECHARACTERINDEX_UTF16);
    indexed = true;
}

// Within a line the index gives no help: the walk starts from the line's start or from the last
// position converted, whichever is nearer, so that work along one very long line stays cheap.
long RichTextBoxPrivate::toByte(long u16) const
{
    if (u16 <= 0)
        return 0;
    for (const Known &r : recent)
        if (r.valid && r.u16 == u16)
            return r.byte;
    ensureIndex();
    if (u16 >= u16Length())
        return byteLength();
    const long line = sci->send(SCI::SCI_LINEFROMINDEXPOSITION, u16, SCI::SC_LINECHARACTERINDEX_UTF16);
    long fromByte = sci->send(SCI::SCI_POSITIONFROMLINE, line);
    long fromU16 = sci->send(SCI::SCI_INDEXPOSITIONFROMLINE, line, SCI::SC_LINECHARACTERINDEX_UTF16);
    for (const Known &r : recent) {
        if (r.valid && r.line == line && std::abs(u16 - r.u16) < std::abs(u16 - fromU16)) {
            fromByte = r.byte;
            fromU16 = r.u16;
        }
    }
    long pos = fromByte;
    if (u16 != fromU16)
        pos = sci->send(SCI::SCI_POSITIONRELATIVECODEUNITS, fromByte, u16 - fromU16);
    if (pos < 0)
        return byteLength();
    remember(line, pos, u16);
    return pos;
}

long RichTextBoxPrivate::toU16(long byte) const
{
    if (byte <= 0)
        return 0;
    for (const Known &r : recent)
        if (r.valid && r.byte == byte)
            return r.u16;
    ensureIndex();
    if (byte >= byteLength())
        return u16Length();
    const long line = sci->send(SCI::SCI_LINEFROMPOSITION, byte);
    long fromByte = sci->send(SCI::SCI_POSITIONFROMLINE, line);
    long fromU16 = sci->send(SCI::SCI_INDEXPOSITIONFROMLINE, line, SCI::SC_LINECHARACTERINDEX_UTF16);
    for (const Known &r : recent) {
        if (r.valid && r.line == line && std::abs(byte - r.byte) < std::abs(byte - fromByte)) {
            fromByte = r.byte;
            fromU16 = r.u16;
        }
    }
    long u16 = fromU16;
    if (byte > fromByte)
        u16 += sci->send(SCI::SCI_COUNTCODEUNITS, fromByte, byte);
    else if (byte < fromByte)
        u16 -= sci->send(SCI::SCI_COUNTCODEUNITS, byte, fromByte);
    remember(line, byte, u16);
    return u16;
}

long RichTextBoxPrivate::u16Length() const
{
    ensureIndex();
    const long lines = sci->send(SCI::SCI_GETLINECOUNT);
    return sci->send(SCI::SCI_INDEXPOSITIONFROMLINE, lines, SCI::SC_LINECHARACTERINDEX_UTF16);
}

const char *RichTextBoxPrivate::bytes() const
{
    return reinterpret_cast<const char *>(sci->send(SCI::SCI_GETCHARACTERPOINTER));
}

void RichTextBoxPrivate::applyFont()
{
    const QByteArray name = font.Name.toUtf8();
    sci->sendPtr(SCI::SCI_STYLESETFONT, SCI::STYLE_DEFAULT, name.constData());
    sci->send(SCI::SCI_STYLESETSIZEFRACTIONAL, SCI::STYLE_DEFAULT, long(font.Size * 100 + 0.5));
    sci->send(SCI::SCI_STYLESETWEIGHT, SCI::STYLE_DEFAULT, font.Weight);
    sci->send(SCI::SCI_STYLESETITALIC, SCI::STYLE_DEFAULT, font.Italic);
    sci->send(SCI::SCI_STYLESETUNDERLINE, SCI::STYLE_DEFAULT, font.Underline);
    sci->send(SCI::SCI_STYLESETCHARACTERSET, SCI::STYLE_DEFAULT, SCI::SC_CHARSET_CYRILLIC);
    sci->send(SCI::SCI_STYLECLEARALL);
}

// ---------------------------------------------------------------- RichTextBox

RichTextBox::RichTextBox(QWidget *parent) : QWidget(parent), d(std::make_unique<RichTextBoxPrivate>(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->sci);
    setFocusProxy(d->sci);

    auto *sci = d->sci;
    // A document without style bytes: plain text never needs them.
    const long doc = sci->send(SCI::SCI_CREATEDOCUMENT, 0,
                               SCI::SC_DOCUMENTOPTION_STYLES_NONE | SCI::SC_DOCUMENTOPTION_TEXT_LARGE);
    sci->send(SCI::SCI_SETDOCPOINTER, 0, doc);
    sci->send(SCI::SCI_RELEASEDOCUMENT, 0, doc);   // the view holds it now
    d->setupDocument();
    sci->send(SCI::SCI_SETEOLMODE, SCI::SC_EOL_CRLF);

    sci->send(SCI::SCI_SETMARGINWIDTHN, 0, 0);
    sci->send(SCI::SCI_SETMARGINWIDTHN, 1, 0);
    sci->send(SCI::SCI_SETMARGINWIDTHN, 2, 0);
    sci->send(SCI::SCI_USEPOPUP, SCI::SC_POPUP_NEVER);
    sci->send(SCI::SCI_SETSCROLLWIDTHTRACKING, 1);
    sci->send(SCI::SCI_SETSCROLLWIDTH, 1);
    sci->send(SCI::SCI_SETLAYOUTCACHE, SCI::SC_CACHE_PAGE);
    sci->send(SCI::SCI_SETPOSITIONCACHE, 16384);
    sci->send(SCI::SCI_SETWRAPMODE, SCI::SC_WRAP_NONE);
    sci->send(SCI::SCI_SETWRAPVISUALFLAGS, SCI::SC_WRAPVISUALFLAG_NONE);
    sci->send(SCI::SCI_SETMOUSEDOWNCAPTURES, 1);

    // Only the keys a notepad leaves to its control (the route is told in keys.h): none of
    // Scintilla's extra commands, and no Ctrl+letter, which are the menus' and the window's.
    sci->send(SCI::SCI_CLEARALLCMDKEYS);
    struct Binding { int key; int mods; unsigned cmd; };
    const int S = SCI::SCMOD_SHIFT, C = SCI::SCMOD_CTRL;
    const Binding bindings[] = {
        {SCI::SCK_DOWN, 0, SCI::SCI_LINEDOWN}, {SCI::SCK_DOWN, S, SCI::SCI_LINEDOWNEXTEND},
        {SCI::SCK_DOWN, C, SCI::SCI_LINESCROLLDOWN},
        {SCI::SCK_UP, 0, SCI::SCI_LINEUP}, {SCI::SCK_UP, S, SCI::SCI_LINEUPEXTEND},
        {SCI::SCK_UP, C, SCI::SCI_LINESCROLLUP},
        {SCI::SCK_LEFT, 0, SCI::SCI_CHARLEFT}, {SCI::SCK_LEFT, S, SCI::SCI_CHARLEFTEXTEND},
        {SCI::SCK_LEFT, C, SCI::SCI_WORDLEFT}, {SCI::SCK_LEFT, S | C, SCI::SCI_WORDLEFTEXTEND},
        {SCI::SCK_RIGHT, 0, SCI::SCI_CHARRIGHT}, {SCI::SCK_RIGHT, S, SCI::SCI_CHARRIGHTEXTEND},
        {SCI::SCK_RIGHT, C, SCI::SCI_WORDRIGHT}, {SCI::SCK_RIGHT, S | C, SCI::SCI_WORDRIGHTEXTEND},
        {SCI::SCK_HOME, 0, SCI::SCI_VCHOMEWRAP}, {SCI::SCK_HOME, S, SCI::SCI_VCHOMEWRAPEXTEND},
        {SCI::SCK_HOME, C, SCI::SCI_DOCUMENTSTART}, {SCI::SCK_HOME, S | C, SCI::SCI_DOCUMENTSTARTEXTEND},
        {SCI::SCK_END, 0, SCI::SCI_LINEENDWRAP}, {SCI::SCK_END, S, SCI::SCI_LINEENDWRAPEXTEND},
        {SCI::SCK_END, C, SCI::SCI_DOCUMENTEND}, {SCI::SCK_END, S | C, SCI::SCI_DOCUMENTENDEXTEND},
        {SCI::SCK_PRIOR, 0, SCI::SCI_PAGEUP}, {SCI::SCK_PRIOR, S, SCI::SCI_PAGEUPEXTEND},
        {SCI::SCK_NEXT, 0, SCI::SCI_PAGEDOWN}, {SCI::SCK_NEXT, S, SCI::SCI_PAGEDOWNEXTEND},
        {SCI::SCK_DELETE, 0, SCI::SCI_CLEAR}, {SCI::SCK_DELETE, S, SCI::SCI_CUT},
        {SCI::SCK_DELETE, C, SCI::SCI_DELWORDRIGHT},
        {SCI::SCK_INSERT, 0, SCI::SCI_EDITTOGGLEOVERTYPE}, {SCI::SCK_INSERT, S, SCI::SCI_PASTE},
        {SCI::SCK_INSERT, C, SCI::SCI_COPY},
        {SCI::SCK_BACK, 0, SCI::SCI_DELETEBACK}, {SCI::SCK_BACK, S, SCI::SCI_DELETEBACK},
        {SCI::SCK_BACK, C, SCI::SCI_DELWORDLEFT},
        {SCI::SCK_ESCAPE, 0, SCI::SCI_CANCEL},
        {SCI::SCK_TAB, 0, SCI::SCI_TAB},
        {SCI::SCK_RETURN, 0, SCI::SCI_NEWLINE}, {SCI::SCK_RETURN, S, SCI::SCI_NEWLINE},
    };
    for (const Binding &b : bindings)
        sci->send(SCI::SCI_ASSIGNCMDKEY, (unsigned long)(b.key + (b.mods << 16)), long(b.cmd));
    sci->send(SCI::SCI_SETPASTECONVERTENDINGS, 1);

    d->applyFont();
    connect(sci, &QsciScintillaBase::SCN_MODIFIED, this, [this](int position, int type, const char *text, int length) {
        d->positionsChanged();
        Q_UNUSED(text);
        // Notices before a change come whatever the document's size.
        if (type & QuietNoticeMask)
            d->checkInsertion();
        if (type & SCI::SC_MOD_BEFOREINSERT)
            d->insertionComing(position, length);
    });
}

RichTextBox::~RichTextBox() = default;

QWidget *RichTextBox::editorWidget() const { return d->sci; }

QString RichTextBox::Text() const
{
    const long n = d->byteLength();
    return QString::fromUtf8(d->bytes(), n);
}

void RichTextBox::setText(const QString &text)
{
    const QByteArray u8 = text.toUtf8();
    {
        // A text that grows may reach the size that wants quiet notices: so its insertion is.
        const QuietNotices quiet(d->sci, u8.size() > d->byteLength());
        d->sci->send(SCI::SCI_BEGINUNDOACTION);
        d->sci->send(SCI::SCI_CLEARALL);
        d->sci->sendPtr(SCI::SCI_APPENDTEXT, u8.size(), u8.constData());
        d->sci->send(SCI::SCI_ENDUNDOACTION);
    }
    d->chooseNotices();
    d->sci->send(SCI::SCI_GOTOPOS, 0);
    // A new document, as Windows-1251 and CR LF.
    d->format = {};
    d->sci->send(SCI::SCI_SETEOLMODE, SCI::SC_EOL_CRLF);
}

QString RichTextBox::SelText() const
{
    const long a = d->sci->send(SCI::SCI_GETSELECTIONSTART);
    const long b = d->sci->send(SCI::SCI_GETSELECTIONEND);
    if (b <= a)
        return QString();
    // A range pointer moves Scintilla's gap only within the selection, never the whole text.
    const auto *p = reinterpret_cast<const char *>(d->sci->send(SCI::SCI_GETRANGEPOINTER, a, b - a));
    return QString::fromUtf8(p, b - a);
}

void RichTextBox::setSelText(const QString &text)
{
    const QByteArray u8 = text.toUtf8();
    // REPLACESEL takes a NUL-terminated string; NULs in the text need the counted form.
    const long a = d->sci->send(SCI::SCI_GETSELECTIONSTART);
    const long b = d->sci->send(SCI::SCI_GETSELECTIONEND);
    d->sci->send(SCI::SCI_BEGINUNDOACTION);
    d->sci->send(SCI::SCI_SETTARGETRANGE, a, b);
    d->sci->sendPtr(SCI::SCI_REPLACETARGET, u8.size(), u8.constData());
    d->sci->send(SCI::SCI_ENDUNDOACTION);
    d->moveCaret(a + u8.size());
}

int RichTextBox::SelStart() const
{
    return int(d->toU16(d->sci->send(SCI::SCI_GETSELECTIONSTART)));
}

void RichTextBox::setSelStart(int pos)
{
    d->moveCaret(d->toByte(qMax(0, pos)));
}

int RichTextBox::SelLength() const
{
    const long a = d->sci->send(SCI::SCI_GETSELECTIONSTART);
    const long b = d->sci->send(SCI::SCI_GETSELECTIONEND);
    return int(d->toU16(b) - d->toU16(a));
}

void RichTextBox::setSelLength(int length)
{
    const long a = d->sci->send(SCI::SCI_GETSELECTIONSTART);
    const long startU16 = d->toU16(a);
    const long b = d->toByte(startU16 + qMax(0, length));
    d->select(a, b);
}

int RichTextBox::TextLength() const
{
    return int(d->u16Length());
}

float RichTextBox::RightMargin() const { return d->rightMargin; }

void RichTextBox::setRightMargin(float twips)
{
    d->rightMargin = twips;
    // 0 wraps at the edge; any width beyond the window behaves as no wrap.
    d->sci->send(SCI::SCI_SETWRAPMODE, twips == 0 ? SCI::SC_WRAP_WORD : SCI::SC_WRAP_NONE);
}

RichTextBox::FontDesc RichTextBox::Font() const { return d->font; }

void RichTextBox::setFontName(const QString &name)
{
    d->font.Name = name;
    d->applyFont();
}

int RichTextBox::DisplayLineCount() const
{
    // The display line after the last text line is the count of them all.
    return int(d->sci->send(SCI::SCI_VISIBLEFROMDOCLINE, d->sci->send(SCI::SCI_GETLINECOUNT)));
}

int RichTextBox::TextWidth(const QString &text) const
{
    const QByteArray u8 = text.toUtf8();
    return int(d->sci->sendPtr(SCI::SCI_TEXTWIDTH, 0, u8.constData()));   // style 0: the text's own
}

std::intptr_t RichTextBox::hWnd() const { return reinterpret_cast<std::intptr_t>(this); }

std::intptr_t RichTextBox::SendMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
{
    switch (msg) {
    case EM_CANUNDO:
        return d->sci->send(SCI::SCI_CANUNDO) ? 1 : 0;
    case EM_UNDO:
        if (!d->sci->send(SCI::SCI_CANUNDO))
            return 0;
        bulkChange(d->sci, [this] { d->sci->send(SCI::SCI_UNDO); });
        return 1;
    case EM_EMPTYUNDOBUFFER:
        d->sci->send(SCI::SCI_EMPTYUNDOBUFFER);
        return 0;
    case EM_SETMODIFY:
        if (wParam == 0)
            d->sci->send(SCI::SCI_SETSAVEPOINT);
        return 0;
    case EM_FORMATRANGE:
        return d->formatRange(wParam, lParam);
    default:
        return 0;
    }
}

int RichTextBox::Find(const QString &text, double start, int options)
{
    return d->find(text, long(start), options);
}

void RichTextBox::Move(int left, int top, int width, int height)
{
    setGeometry(ws::twipsToPixelsX(left), ws::twipsToPixelsY(top), ws::twipsToPixelsX(width),
                ws::twipsToPixelsY(height));
}

QString RichTextBox::LastErrorText() const { return d->lastError; }
