// The editing control over QScintilla: text, selection, undo messages, files and events.
#include "platform/richtextbox_p.h"

#include "platform/codepage.h"
#include "platform/filenames.h"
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

#include <algorithm>
#include <cstdlib>


using SCI = QsciScintillaBase;

namespace {

QStringList localFiles(const QMimeData *m)
{
    QStringList files;
    if (!m || !m->hasUrls())
        return files;
    // The path's own bytes: QUrl keeps those that are not UTF-8 percent-encoded.
    for (const QUrl &u : m->urls())
        if (u.isLocalFile())
            files << filenames::toPath(QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1()));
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
        if (send(SCI_CANREDO)) {
            bulkChange(this, [this] { send(SCI_REDO); });
            control_->finishMapStep();
        }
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
    indexStale = false;
    insertedPos = -1;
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

// A character's UTF-16 length from its first byte: a four-byte form is a surrogate pair. The
// document is UTF-8 throughout; a stray byte counts as one unit, as Scintilla counts it.
static int unitsOf(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
static bool isTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

// Within a line the index gives no help: the walk starts from the line's start or from the last
// position converted, whichever is nearer, so that work along one very long line stays cheap.
// Exactly one of wantByte and wantU16 is asked for (the other is -1); the answer holds both.
RichTextBoxPrivate::Known RichTextBoxPrivate::locate(long wantByte, long wantU16, Round round) const
{
    const bool byByte = wantByte >= 0;
    for (const Known &r : recent)
        if (r.valid && (byByte ? r.byte == wantByte : r.u16 == wantU16))
            return r;
    const long line = byByte ? sci->send(SCI::SCI_LINEFROMPOSITION, wantByte)
                             : sci->send(SCI::SCI_LINEFROMINDEXPOSITION, wantU16, SCI::SC_LINECHARACTERINDEX_UTF16);
    const long lineStart = sci->send(SCI::SCI_POSITIONFROMLINE, line);
    const long lineEnd = sci->send(SCI::SCI_POSITIONFROMLINE, line + 1);   // after its break
    Known from{true, line, lineStart,
               sci->send(SCI::SCI_INDEXPOSITIONFROMLINE, line, SCI::SC_LINECHARACTERINDEX_UTF16)};
    for (const Known &r : recent) {
        if (!r.valid || r.line != line)
            continue;
        if (byByte ? std::abs(wantByte - r.byte) < std::abs(wantByte - from.byte)
                   : std::abs(wantU16 - r.u16) < std::abs(wantU16 - from.u16))
            from = r;
    }
    // Bytes enough for the walk: a UTF-16 unit takes at most three, and a character four.
    const bool forward = byByte ? wantByte >= from.byte : wantU16 >= from.u16;
    long lo, hi;
    if (byByte) {
        lo = std::min(from.byte, wantByte);
        hi = std::max(from.byte, wantByte) + 3;
    } else if (forward) {
        lo = from.byte;
        hi = from.byte + 3 * (wantU16 - from.u16) + 3;
    } else {
        lo = from.byte - 3 * (from.u16 - wantU16) - 3;
        hi = from.byte;
    }
    lo = std::max(lo, lineStart);
    hi = std::min(hi, lineEnd);
    if (hi < lo)
        return Known{};
    // The bytes on each side of Scintilla's gap, so that reading them never moves it: after
    // typing it stands at the caret, where the conversions are.
    const long gap = std::clamp(sci->send(SCI::SCI_GETGAPPOSITION), lo, hi);
    const auto *before = reinterpret_cast<const unsigned char *>(
        sci->send(SCI::SCI_GETRANGEPOINTER, (unsigned long)lo, gap - lo));
    const auto *after = reinterpret_cast<const unsigned char *>(
        sci->send(SCI::SCI_GETRANGEPOINTER, (unsigned long)gap, hi - gap));
    if ((gap > lo && !before) || (hi > gap && !after))
        return Known{};
    auto at = [&](long pos) { return pos < gap ? before[pos - lo] : after[pos - gap]; };
    long byte = from.byte, u16 = from.u16;
    if (forward) {
        while (byByte ? byte < wantByte : u16 < wantU16) {
            if (byte >= hi)
                return Known{};
            long next = byte + 1;
            while (next < hi && next - byte < 4 && isTrail(at(next)))
                ++next;
            const int units = unitsOf(at(byte));
            if (!byByte && u16 + units > wantU16 && round == Round::Down)
                break;
            byte = next;
            u16 += units;
        }
    } else {
        while (byByte ? byte > wantByte : u16 > wantU16) {
            if (byte <= lo)
                return Known{};
            long prev = byte - 1;
            while (prev > lo && byte - prev < 4 && isTrail(at(prev)))
                --prev;
            const int units = unitsOf(at(prev));
            if (!byByte && u16 - units < wantU16 && round == Round::Up)
                break;
            byte = prev;
            u16 -= units;
        }
    }
    remember(line, byte, u16);
    return Known{true, line, byte, u16};
}

long RichTextBoxPrivate::toByte(long u16, Round round) const
{
    if (u16 <= 0)
        return 0;
    settleIndex();
    ensureIndex();
    if (u16 >= u16Length())
        return byteLength();
    const Known k = locate(-1, u16, round);
    return k.valid ? k.byte : byteLength();
}

long RichTextBoxPrivate::toU16(long byte) const
{
    if (byte <= 0)
        return 0;
    settleIndex();
    ensureIndex();
    if (byte >= byteLength())
        return u16Length();
    const Known k = locate(byte, -1, Round::Up);
    return k.valid ? k.u16 : u16Length();
}

// The neighbours of an edit tell whether it makes or breaks a CR LF: a CR before it meeting an
// LF after it (or the edited text's own first LF), or the edited text's last CR meeting an LF.
static bool touchesCrLf(const SciEdit *sci, long pos, long length)
{
    auto at = [sci](long p) { return p < 0 ? 0 : sci->send(SCI::SCI_GETCHARAT, (unsigned long)p); };
    const long before = at(pos - 1), first = at(pos), last = at(pos + length - 1), after = at(pos + length);
    return (before == '\r' && (after == '\n' || first == '\n')) || (last == '\r' && after == '\n');
}

void RichTextBoxPrivate::changeComing(int type, long pos, long length)
{
    settleIndex();   // the change before this one is complete
    if (!indexed)
        return;
    if (type & SCI::SC_MOD_BEFOREINSERT) {
        insertedPos = pos;   // its text is there to look at once it is in
        insertedLength = length;
    } else if ((type & SCI::SC_MOD_BEFOREDELETE) && touchesCrLf(sci, pos, length)) {
        indexStale = true;
    }
}

void RichTextBoxPrivate::settleIndex() const
{
    if (insertedPos >= 0) {
        if (indexed && touchesCrLf(sci, insertedPos, insertedLength))
            indexStale = true;
        insertedPos = -1;
    }
    if (indexStale) {
        indexStale = false;
        if (indexed) {
            sci->send(SCI::SCI_RELEASELINECHARACTERINDEX, SCI::SC_LINECHARACTERINDEX_UTF16);
            sci->send(SCI::SCI_ALLOCATELINECHARACTERINDEX, SCI::SC_LINECHARACTERINDEX_UTF16);
        }
        recent[0].valid = recent[1].valid = false;
    }
}

long RichTextBoxPrivate::u16Length() const
{
    settleIndex();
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
    connect(sci, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int, int, int, int, int token) {
        if (type & SCI::SC_MOD_CONTAINER) {
            d->mapStepNotice(type, token);
            return;
        }
        if ((type & SCI::SC_PERFORMED_USER) && !d->mapSteps.empty())
            d->forgetLostRedos();
        d->positionsChanged();
        Q_UNUSED(text);
        if (type & (SCI::SC_MOD_BEFOREINSERT | SCI::SC_MOD_BEFOREDELETE))
            d->changeComing(type, position, length);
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
        // A text that grows may reach the size that wants quiet notices: its insertion is quiet.
        const QuietNotices quiet(d->sci, u8.size() > d->byteLength());
        d->sci->send(SCI::SCI_BEGINUNDOACTION);
        d->sci->send(SCI::SCI_CLEARALL);
        d->sci->sendPtr(SCI::SCI_APPENDTEXT, u8.size(), u8.constData());
        d->sci->send(SCI::SCI_ENDUNDOACTION);
    }
    d->chooseNotices();
    d->sci->send(SCI::SCI_GOTOPOS, 0);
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
    const long b = d->toByte(startU16 + qMax(0, length), RichTextBoxPrivate::Round::Up);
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
        d->finishMapStep();
        return 1;
    case EM_EMPTYUNDOBUFFER:
        d->sci->send(SCI::SCI_EMPTYUNDOBUFFER);
        d->dropMapSteps();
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
