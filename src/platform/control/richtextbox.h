// The editing control: a plain-text rich edit contract over QScintilla.
#pragma once

#include "platform/files/journal.h"
#include "platform/text/charmap.h"
#include "platform/types.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class RichTextBoxPrivate;

// Positions and lengths are UTF-16 code units counted from 0, as a QString counts them (a
// character outside the BMP counts two). A negative position means 0 and one past the end the
// end. A selection never splits a surrogate pair: a start between its halves means the pair's
// start, an end there the pair's end.
// The control owns its editing widget; the events below are the owner's to set.
class RichTextBox : public QWidget {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget *parent = nullptr);
    ~RichTextBox() override;

    QString Text() const;
    // Replaces everything, as one undoable step; the text is then a new document's, saved in
    // Windows-1251, with CR LF line breaks. The caret goes to 0.
    void setText(const QString &text);
    QString SelText() const;                 // empty when nothing is selected
    // Replaces the selection as one undoable step (an empty text deletes it); the caret goes
    // behind the new text, with nothing selected.
    void setSelText(const QString &text);
    int SelStart() const;                    // the selection's first end, wherever the caret is
    void setSelStart(int pos);               // the caret at pos, nothing selected
    int SelLength() const;
    void setSelLength(int length);           // from SelStart on, caret at the far end; negative is 0
    int TextLength() const;                  // the length of Text(), without building it
    // The text as the control holds it, UTF-8, valid until the next change: for searches of the
    // whole text that would otherwise copy it.
    std::string_view Utf8Text() const;
    // Replaces length UTF-16 units at each of the ascending, non-overlapping positions at by
    // replacement, as one undoable step, and selects [selStart, selStart + selLength) of the new
    // text. The new text is built once, in UTF-8, and outside an edit group the history keeps
    // only the positions. The text stays as it was where the positions do not all hold the same
    // text, or where memory is short (the user is told).
    enum class Replaced { Done, NotThere, NoMemory };
    Replaced ReplaceEach(const std::vector<int> &at, int length, const QString &replacement, int selStart, int selLength);

    float RightMargin() const;               // twips: 0 wraps at the edge, 50000 no wrap
    void setRightMargin(float twips);

    struct FontDesc {
        QString Name = QStringLiteral("Times New Roman");
        double Size = 11.25;
        int Charset = 204;
        int Weight = 400;
        bool Italic = false;
        bool Underline = false;
        bool Strikethrough = false;
    };
    FontDesc Font() const;
    void setFontName(const QString &name);   // a name the desktop lacks draws in its fallback font

    // What the window shows, read back for tests: the lines on screen the text takes (each piece
    // of a wrapped line counts), as laid out when the control last drew or idled; and the width in
    // pixels of a text drawn in the control's font.
    int DisplayLineCount() const;
    int TextWidth(const QString &text) const;

    // The handle that messages to this control are addressed by (its address); they reach it
    // through SendMessage below.
    std::intptr_t hWnd() const;
    // One step of typing ends at a caret move by key or mouse, a command key (with Ctrl, a
    // function key), the loss of the focus, a search and any selection or edit made through
    // this interface: Undo never takes back more than one piece of typing.
    // EM_CANUNDO, EM_UNDO, EM_EMPTYUNDOBUFFER, EM_SETMODIFY and EM_FORMATRANGE (lParam a
    // FORMATRANGE*, or 0 with wParam 0 to free the cached layout). Others answer 0.
    std::intptr_t SendMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);

    // type 1 is plain text (any other is taken as 1): a load tells Windows-1251, UTF-8 and
    // UTF-16 apart (textencoding.h) and a save writes the document's encoding, with its
    // byte-order mark if it had one. path keeps a name's bytes (filenames.h). Return 0 on
    // success, else an error number of types.h (errPathFileAccess, errFileNotFound, ...). A
    // failed load leaves the text as it was; a completed one leaves nothing to undo. A failed
    // save leaves the file on disk as it was; a save keeps the file's other names, owner, group,
    // mode and attributes (filesave.h).
    int LoadFile(const QString &path, int type = 1);
    int SaveFile(const QString &path, int type = 1);
    // A text holds at most MaxTextBytes bytes of UTF-8, the layout of its longest line counted
    // as 8 bytes more for each of the line's: a file whose text would pass that fails to load
    // with errOverflow, and FileSizeLimit() then tells the largest file of its make-up (its
    // longest line growing with it) that loads. MaxFileSize gives that size for a file of short
    // lines of `bytes` bytes, `twoByte` and `threeByte` of which take two and three bytes of UTF-8.
    static constexpr qint64 MaxTextBytes = 0x7FFFFFFF;
    static qint64 MaxFileSize(qint64 bytes, qint64 twoByte, qint64 threeByte);
    qint64 FileSizeLimit() const;
    // Characters of the text that the document's encoding cannot store (they would be saved as
    // '?'): only a Windows-1251 document has any.
    bool HasUnencodable() const;
    // The system's reason for the last failed load or save, in the user's language; may be empty.
    QString LastErrorText() const;
    // True when the file at path is no longer as this control last loaded it from there or saved
    // it there (another program wrote, truncated or replaced it). False when the file is gone,
    // or for a path the control has not read or written.
    bool FileChangedElsewhere(const QString &path) const;
    // The file path leads to now, when a link has made it another than the one it led to when
    // the control last loaded or saved it there; empty otherwise.
    QString FileNowBehind(const QString &path) const;

    // The first match at or after start up to the end of the text, or -1; a start inside a pair
    // searches from the character after it, and an empty text is found nowhere. Options, summed
    // (types.h): rtfWholeWord, rtfMatchCase, rtfNoHighlight; without rtfNoHighlight the match is
    // selected. Without rtfMatchCase, case is folded as Unicode folds it (Ё with ё).
    int Find(const QString &text, double start, int options);

    // Edits between BeginEditGroup and EndEditGroup undo as one step, and the view is painted
    // once, at the end. Groups nest; each Begin needs its End.
    void BeginEditGroup();
    void EndEditGroup();

    // Runs edit as one undo step; when it changed the text, the step also holds mark, and undoing
    // it raises UndoMark(mark, false), redoing it UndoMark(mark, true). An edit that changes
    // nothing leaves no step. UndoMark comes while the undo runs: it must not edit the text.
    // Marks are 0 or more (the control's own tokens in the history are negative).
    void MarkedEdit(int mark, const std::function<void()> &edit);
    std::function<void(int mark, bool redone)> UndoMark;

    // The selection's rectangle on the desktop, in pixels (the caret's when nothing is
    // selected), as far as the control shows it; empty when none of it shows.
    QRect SelectionRect() const;

    // Twips, as the window's client area measures them.
    void Move(int left, int top, int width, int height);

    // Events, raised on the user-interface thread; the numbers are keys.h's (virtual-key numbers,
    // the Shift and Button masks). KeyCode set to 0 keeps the key from the control. MouseDown's x
    // and y are twips from the top left of the text area. OLEDragDrop gets the local files
    // dropped, as paths that keep their bytes (filenames.h).
    std::function<void(std::int16_t &KeyCode, std::int16_t Shift)> KeyDown;
    std::function<void(std::int16_t Button, std::int16_t Shift, float x, float y)> MouseDown;
    std::function<void(const QStringList &files)> OLEDragDrop;
    // Long work (a load, a save, a switch of the whole text) reports how far it is at each of its
    // pieces, done of total, the first time as it starts: the owner may paint meanwhile, but must
    // neither edit nor read this control.
    std::function<void(qint64 done, qint64 total)> Progress;

    // The line break that Enter and Paste insert: the document's own ("\r\n", "\n" or "\r").
    QString LineBreak() const;

    // A character-for-character map of the whole text (richtextbox_recode.cpp).
    using CharMap = charmap::Map;
    // Replaces each character c of the text by its image, as one undoable step; the selection
    // keeps its UTF-16 positions. A text the map leaves as it is records no step. False when
    // there was no memory for it: the text is as it was.
    bool MapCharacters(const CharMap &map);

    // The journal of unsaved changes (journal.h) that every change of the text goes to, or none;
    // the caller owns it and keeps it until it sets another. ArmJournal: the next change starts
    // a fresh journal of the document under that name (the one kept so far goes now);
    // StartJournal starts it at once, for a text already changed, in place of adopt if given.
    void setJournal(journal::Journal *j);
    void ArmJournal(const journal::Naming &naming);
    void StartJournal(const journal::Naming &naming, journal::Orphan adopt = journal::Orphan());
    // A journal's text as the document, with its encoding, line break and file, as one step to
    // undo; the caret where the last edit ended.
    void Restore(const journal::Contents &c);

    // Entries of the control's cache of measured words (read-only; for tests and benchmarks).
    int PositionCacheSize() const;
    // What Scintilla keeps for drawing (read-only; for tests): where its styled text ends, the
    // style byte at a byte position, and whether it keeps a layout for every line of the text
    // (else for the shown lines only).
    long StyledEnd() const;
    int StyleAt(long byte) const;
    bool KeepsEveryLineLayout() const;
    // How often the whole text's index of UTF-16 positions has been built (diagnostics: a
    // big text should build it once, and only when a position inside the text is asked for).
    long PositionIndexBuilds() const;

    // The widget that takes focus and keys (for tests and focus handling); the control owns it.
    QWidget *editorWidget() const;

private:
    std::unique_ptr<RichTextBoxPrivate> d;
};
