// Inside of the editing control: the QScintilla widget and the document it shows.
#pragma once

#include "platform/filesave.h"
#include "platform/richtextbox.h"
#include "platform/textencoding.h"

#include <Qsci/qsciscintillabase.h>

class RichTextBox;

// The Scintilla widget; raises the control's events before Scintilla sees the input.
class SciEdit : public QsciScintillaBase {
    Q_OBJECT
public:
    explicit SciEdit(RichTextBox *owner);

    // False while the text is known to hold only what Windows-1251 can store: a loaded file,
    // and since then only such insertions. Spares a save the scan of the whole text.
    bool maybeUnencodable = false;
    // The widget's notice before an insertion carries no text: the inserted range is looked at
    // at the next notice, or when asked, when it still holds just that text.
    void insertionComing(long pos, long length) { pendingPos = pos; pendingLength = length; }
    void checkInsertion();
    void forgetInsertion() { pendingPos = -1; }

    long send(unsigned msg, unsigned long w = 0, long l = 0) const { return SendScintilla(msg, w, l); }
    long sendPtr(unsigned msg, unsigned long w, const void *p) const
    {
        return SendScintilla(msg, w, static_cast<const char *>(p));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    RichTextBox *owner_;
    long pendingPos = -1;
    long pendingLength = 0;
};

// Runs a change of the document; one that moves more than a megabyte goes without the widget's
// per-change notices and rebuilds the UTF-16 line index once (richtextbox_recode.cpp).
void bulkChange(SciEdit *sci, const std::function<void()> &change);

class RichTextBoxPrivate {
public:
    explicit RichTextBoxPrivate(RichTextBox *q);

    RichTextBox *q;
    SciEdit *sci;
    float rightMargin = 50000.0f;
    RichTextBox::FontDesc font;
    QString lastError;
    // What the document's file is written in: that of the file it was loaded from; a text
    // written whole is a new document's, Windows-1251.
    textencoding::Format format;
    // UTF-16 index <-> Scintilla byte position, through the document's line character index.
    long toByte(long u16) const;
    long toU16(long byte) const;
    long u16Length() const;
    // The last two conversions made: asked for again and again between two edits (a
    // selection's start and end, an occurrence found and selected), and starting points for
    // the next conversion on their lines.
    struct Known { bool valid = false; long line = 0, byte = 0, u16 = 0; };
    mutable Known recent[2];
    mutable int recentNext = 0;
    void remember(long line, long byte, long u16) const
    {
        recent[recentNext] = {true, line, byte, u16};
        recentNext ^= 1;
    }
    void positionsChanged() { recent[0].valid = recent[1].valid = false; }
    long byteLength() const { return sci->send(QsciScintillaBase::SCI_GETLENGTH); }
    // The document's bytes (UTF-8), contiguous; valid until the next change.
    const char *bytes() const;

    void setupDocument();
    // The widget answers each insertion and deletion notice with an accessibility event that
    // counts the characters from the start of the text; on a big document that would cost every
    // keystroke a scan of it, so there only the notices before each change are let through.
    void chooseNotices();          // code page of a document just shown; its index comes later
    void ensureIndex() const;      // the UTF-16 line character index of the current document
    mutable bool indexed = false;
    void applyFont();

    std::intptr_t formatRange(std::intptr_t wParam, std::intptr_t lParam);   // richtextbox_print.cpp
    struct PrintCache {
        const void *painter = nullptr;
        int lineHeight = 0;     // device pixels
        long byte = -1;         // where the next page begins inside a wrapped line
        long line = -1;
        long piece = 0;         // which printed line of that text line it is
    } printCache;               // kept by formatRange for one print job
    int find(const QString &text, long startU16, int options);               // richtextbox_find.cpp

    // Edit groups (richtextbox_group.cpp): inside one, caret moves and selections do not
    // scroll (each would lay out its line); the caret is scrolled into view when it ends.
    void moveCaret(long byte);
    void select(long anchorByte, long caretByte);
    int groupDepth = 0;
    long groupMask = 0;

    // The file last loaded or saved, as it was then (richtextbox_save.cpp).
    void rememberFile(const QString &path, const filesave::Identity &id);
    QString diskPath;
    filesave::Identity diskIdentity;
};
