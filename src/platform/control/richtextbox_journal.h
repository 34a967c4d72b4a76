// The control's side of the journal of unsaved changes (journal.h): each change handed on as it
// comes, cheaply, and the text lent whole to the journal's writer when it asks.
#pragma once

#include "platform/files/journal.h"

#include <QTimer>

#include <functional>
#include <optional>

class PendingInsertion;
class SciEdit;

// A deletion is told at the notice before it; an insertion once its bytes are in, when the
// pending insertion settles (at the next notice, or at the tick that follows every change). A
// change without notices (QuietNotices::silence) tells it that the whole text changed: the writer
// then copies the text, lent to it at a tick, and hold() keeps the text as it is until it has.
class JournalFeed {
public:
    using HeaderOf = std::function<journal::Header(const journal::Naming &)>;
    JournalFeed(SciEdit *sci, PendingInsertion &pending, HeaderOf header);

    void attach(journal::Journal *j);              // the owner's, or none
    void arm(const journal::Naming &naming);       // the next change starts a journal so named
    void start(const journal::Naming &naming, journal::Orphan adopt);
    void notice(int type, long pos, long length);  // at every notice before a change
    // The text now is what its format reads from the file as id tells it, whose bytes have the
    // checksum sum (a load): until it changes, a journal starts from a copy of the file.
    void loaded(const filesave::Identity &id, std::uint32_t sum);
    // Around a change of the whole text that the journal can be told in few words (a map, the
    // replacements of a Replace all): one that went without notices is told by tell, or, when
    // it was not done (tell empty), as a text that may be anything.
    void bulkStarts();
    void bulkEnds(const std::function<void(journal::Journal &)> &tell);
    void blind();                                  // a change without notices is coming
    void hold() const;                             // before the document changes or goes
    void tick();                                   // soon after a change, and when the writer asks
    // While long work lets its owner paint (RichTextBox::Progress) the text may be half made: a
    // tick then waits until the report is over.
    void pause(bool on) const;

private:
    void inserted(long pos, long length);
    void beginIfArmed(bool untouched);

    SciEdit *sci_;
    PendingInsertion &pending_;
    HeaderOf header_;
    journal::Journal *journal_ = nullptr;
    std::optional<journal::Naming> armed_;
    bool pristine_ = false;           // the text is still the file as loaded
    filesave::Identity loadedAs_;
    std::uint32_t loadedSum_ = 0;
    bool inBulk_ = false, bulkBlind_ = false;
    QTimer timer_;
    mutable bool paused_ = false, missed_ = false;
};
