// The control's side of the journal of unsaved changes, and the restore of a journal's text.
#include "platform/control/richtextbox_p.h"

#include "platform/files/filenames.h"

#include <QCoreApplication>

using SCI = QsciScintillaBase;

namespace {

// An insertion beyond this is not copied here: the writer copies the whole text instead.
constexpr long CopiedInsertion = 8 << 20;

int eolModeOf(textencoding::LineBreak b)
{
    switch (b) {
    case textencoding::LineBreak::Lf: return SCI::SC_EOL_LF;
    case textencoding::LineBreak::Cr: return SCI::SC_EOL_CR;
    default: return SCI::SC_EOL_CRLF;
    }
}

} // namespace

void QuietNotices::silence() const
{
    if (saved_ < 0)
        return;
    sci_->control()->journal.blind();
    sci_->send(QsciScintillaBase::SCI_SETMODEVENTMASK, MarkNoticeMask);
}

void QuietNotices::silenceSameText() const
{
    if (saved_ < 0)
        return;
    sci_->control()->journal.hold();
    sci_->send(QsciScintillaBase::SCI_SETMODEVENTMASK, MarkNoticeMask);
}

JournalFeed::JournalFeed(SciEdit *sci, PendingInsertion &pending, HeaderOf header)
    : sci_(sci), pending_(pending), header_(std::move(header))
{
    pending_.addCheck([this](long pos, long length) { inserted(pos, length); });
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, sci_, [this] { tick(); });
}

void JournalFeed::attach(journal::Journal *j)
{
    if (journal_) {
        pending_.settle();
        journal_->submit();
        journal_->holdChanges();
        journal_->setTextWanted(nullptr);
    }
    journal_ = j;
    armed_.reset();
    if (!j)
        return;
    // The writer's thread asks through the application's event queue; the control may be gone
    // by the time it is read.
    j->setTextWanted([sci = QPointer<SciEdit>(sci_)] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [sci] {
            if (sci)
                sci->control()->journal.tick();
        }, Qt::QueuedConnection);
    });
}

void JournalFeed::arm(const journal::Naming &naming)
{
    if (!journal_)
        return;
    journal_->discard();
    armed_ = naming;
}

void JournalFeed::start(const journal::Naming &naming, journal::Orphan adopt)
{
    if (!journal_)
        return;
    armed_.reset();
    journal_->begin(header_(naming), std::move(adopt));
    timer_.start();
}

void JournalFeed::loaded(const filesave::Identity &id, std::uint32_t sum)
{
    pristine_ = true;
    loadedAs_ = id;
    loadedSum_ = sum;
}

void JournalFeed::beginIfArmed(bool untouched)
{
    if (armed_) {
        const journal::Header h = header_(*armed_);
        const bool fromFile = untouched && h.disk.known && h.disk == loadedAs_;
        journal_->begin(h, journal::Orphan(), fromFile ? std::optional(loadedSum_) : std::nullopt);
        armed_.reset();
    }
}

void JournalFeed::inserted(long pos, long length)
{
    if (!journal_ || !journal_->active() || pos + length > sci_->byteLength())
        return;
    if (length > CopiedInsertion) {
        journal_->wholeChanged();
        return;
    }
    // The inserted bytes lie before the gap that the insertion left behind them: no move.
    const auto *p = reinterpret_cast<const char *>(sci_->send(SCI::SCI_GETRANGEPOINTER, (unsigned long)pos, length));
    journal_->insert(pos, p, length);
}

void JournalFeed::notice(int type, long pos, long length)
{
    const bool untouched = std::exchange(pristine_, false);
    if (!journal_)
        return;
    journal_->holdChanges();
    beginIfArmed(untouched);
    if (!journal_->active())
        return;
    if (type & SCI::SC_MOD_BEFOREDELETE)
        journal_->erase(pos, length);
    if (!timer_.isActive())
        timer_.start();
}

void JournalFeed::blind()
{
    const bool untouched = std::exchange(pristine_, false);
    if (!journal_)
        return;
    journal_->holdChanges();
    beginIfArmed(untouched);
    if (inBulk_) {
        journal_->dropPending();   // what the change's own notices told so far: the change tells it all
        bulkBlind_ = true;
    } else {
        journal_->wholeChanged();
    }
    if (!timer_.isActive())
        timer_.start();
}

void JournalFeed::bulkStarts()
{
    if (!journal_)
        return;
    pending_.settle();
    journal_->submit();
    inBulk_ = true;
    bulkBlind_ = false;
}

void JournalFeed::bulkEnds(const std::function<void(journal::Journal &)> &tell)
{
    if (!inBulk_)
        return;
    inBulk_ = false;
    if (!journal_)
        return;
    if (bulkBlind_) {
        // An insertion of the change noticed before it went blind is the change's as well.
        pending_.settle();
        journal_->dropPending();
        if (tell)
            tell(*journal_);
        else
            journal_->wholeChanged();
    }
    timer_.start();   // a tick missed while the change ran
}

void JournalFeed::hold() const
{
    if (journal_)
        journal_->holdChanges();
}

void JournalFeed::pause(bool on) const
{
    paused_ = on;
    if (!on && missed_) {
        missed_ = false;
        QTimer::singleShot(0, sci_, [this] { const_cast<JournalFeed *>(this)->tick(); });
    }
}

void JournalFeed::tick()
{
    if (paused_ || inBulk_) {
        missed_ = true;
        return;
    }
    if (!journal_)
        return;
    pending_.settle();
    journal_->submit();
    if (!journal_->wantsText())
        return;
    // The text contiguous, its gap moved behind it: reading it moves nothing until it changes.
    journal_->lend(sci_->bytes(), sci_->byteLength());
}

journal::Header RichTextBoxPrivate::journalHeader(const journal::Naming &naming) const
{
    journal::Header h;
    h.naming = naming;
    h.format = format;
    switch (sci->send(SCI::SCI_GETEOLMODE)) {
    case SCI::SC_EOL_LF: h.lineBreak = textencoding::LineBreak::Lf; break;
    case SCI::SC_EOL_CR: h.lineBreak = textencoding::LineBreak::Cr; break;
    default: h.lineBreak = textencoding::LineBreak::CrLf; break;
    }
    h.diskPath = filenames::fromPath(disk.path());
    h.disk = disk.identity();
    h.diskTarget = disk.target();
    return h;
}

void RichTextBox::setJournal(journal::Journal *j) { d->journal.attach(j); }

void RichTextBox::ArmJournal(const journal::Naming &naming) { d->journal.arm(naming); }

void RichTextBox::StartJournal(const journal::Naming &naming, journal::Orphan adopt)
{
    d->journal.start(naming, std::move(adopt));
}

void RichTextBox::Restore(const journal::Contents &c)
{
    auto *sci = d->sci;
    d->journal.hold();
    {
        const QuietNotices quiet(sci);
        sci->send(SCI::SCI_SETUNDOCOLLECTION, 0);
        sci->send(SCI::SCI_CLEARALL);
        sci->send(SCI::SCI_SETUNDOCOLLECTION, 1);
        sci->send(SCI::SCI_EMPTYUNDOBUFFER);
        d->codePageSteps.drop();
        sci->send(SCI::SCI_BEGINUNDOACTION);
        sci->sendPtr(SCI::SCI_APPENDTEXT, (unsigned long)c.text.size(), c.text.constData());
        sci->send(SCI::SCI_ENDUNDOACTION);
    }
    d->chooseNotices();
    d->format = c.header.format;
    d->unencodables.insertionsUnseen();
    sci->send(SCI::SCI_SETEOLMODE, eolModeOf(c.header.lineBreak));
    d->disk.remember(filenames::toPath(c.header.diskPath), c.header.disk, c.header.diskTarget);
    d->group.moveCaret(long(c.caret));
}
