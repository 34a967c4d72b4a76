// The control's own undo steps: the code-page switch's and Replace all's (richtextbox_recode.cpp).
#pragma once

#include "platform/control/richtextbox.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class EditGroup;
class PendingInsertion;
class PositionMap;
class RichTextBoxPrivate;
class ReaderNews;
class SciEdit;
class UndoSteps;
class UnencodableWatch;

// A code-page switch of a big text is an undo step of the control's own: the history keeps a
// token, and the step the text before it, one byte a character, instead of the whole text twice.
// Scintilla tells the token of a step undone or redone (notice); the text is put back once its
// Undo or Redo has returned (finish). The tokens are negative, apart from the caller's marks
// (RichTextBox::MarkedEdit), which may share the step.
class CodePageSteps {
public:
    struct Parts {
        SciEdit *sci;
        PositionMap &positions;
        PendingInsertion &pending;
        UnencodableWatch &unencodables;
        UndoSteps &undo;
        const EditGroup &group;
        ReaderNews &news;
        const RichTextBoxPrivate &owner;   // whose progress() tells the control's owner of a long switch
    };
    explicit CodePageSteps(const Parts &parts) : p_(parts) {}

    // A big text that Windows-1251 holds whole is switched as a step of this history; NotTaken
    // leaves the switch to Scintilla's history; NoMemory leaves the text as it was.
    enum class Outcome { Done, NotTaken, NoMemory };
    Outcome mapAsOwnStep(const RichTextBox::CharMap &map);
    void notice(int type, long token);   // a container notice with a negative token
    void finish();                       // after an Undo or a Redo: the text of the step it took
    void drop() { steps_.clear(); pendingToken_ = 0; }   // the history was emptied
    // Steps undone stay only until an edit replaces what could be redone.
    void forgetLostRedos();
    bool empty() const { return steps_.empty(); }

    // Fills a buffer (room for the size asked) with the next bytes of a text; 0 at its end.
    using Fill = std::function<qsizetype(char *, qsizetype)>;

    // Replace all's new text (RichTextBox::ReplaceEach) as a step of this history, which keeps
    // where each occurrence began in the text before it (bytes, in order), its bytes and those of
    // its replacement: Undo and Redo build the other text from the one in place. False when
    // there was no memory for it: the text is as it was.
    bool replaceAsOwnStep(std::vector<qsizetype> at, QByteArray was, QByteArray now, const char *text, qsizetype size);

private:
    struct Step;
    // The whole text replaced by what fill gives (size bytes); false when there was no memory
    // for it, and the text is then what restore gives, the old text. filled: the bytes of the new
    // text put in so far, after each piece.
    bool replaceWhole(qsizetype size, const Fill &fill, long selFrom, long selTo, const Fill &restore,
                      const std::function<void(qsizetype filled)> &filled = {});
    // The whole text replaced by text, whose way back is the other one of a Replace all's step.
    bool putReplaced(const char *text, qsizetype size, const std::vector<qsizetype> &at, qsizetype shift,
                     const QByteArray &was, const QByteArray &now);
    bool putReplacements(Step &step, bool redo);   // the Undo or Redo of a Replace all
    void progress(qint64 done, qint64 total) const;

    Parts p_;
    std::map<long, std::shared_ptr<Step>> steps_;
    long nextToken_ = -1;
    long pendingToken_ = 0;
    bool pendingRedo_ = false;
};
