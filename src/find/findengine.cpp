// Find next with one wrap-around, Replace and Replace all over the editor control.
#include "find/findengine.h"

#include "find/replaceallplan.h"

#include "platform/control/richtextbox.h"
#include "platform/desktop/busy.h"

#include <utility>


FindEngine::FindEngine(RichTextBox *editor, Dialog dialog) : ed_(editor), dlg_(std::move(dialog)) {}

std::uint8_t FindEngine::Options() const
{
    std::uint8_t opts = dlg_.wholeWord() ? rtfWholeWord : 0;
    opts += dlg_.matchCase() ? rtfMatchCase : rtfNoHighlight;
    return opts;
}

void FindEngine::FindNext()
{
    const std::uint8_t opts = Options();
    const int selLength = ed_->SelLength();
    const int selStart = ed_->SelStart();
    // Step past a selected occurrence, but not past one that overlaps it; Replace all's first
    // search starts at the selection, so that one at its start is not passed over.
    if (std::exchange(searchFromSelection_, false))
        FindPos = selStart;
    else if (selLength != 0 && selStart < ed_->TextLength())
        FindPos = double(selStart) + 1;
    else if (selLength == 0)
        FindPos = selStart;
    for (;;) {
        const QString pattern = dlg_.pattern();
        int p;
        {
            const ws::Busy busy(ed_, QStringLiteral("Поиск..."));
            p = ed_->Find(pattern, FindPos, opts);
        }
        if (p >= SelStart && ET == True) {
            EndSearch();
            return;
        }
        if (p == -1 && ET == False) {
            FindPos = 0;
            ET = True;
            continue;
        }
        if (p == -1) {
            EndSearch();
            return;
        }
        ed_->setSelStart(p);
        ed_->setSelLength(int(pattern.size()));
        return;
    }
}

void FindEngine::Replace()
{
    const QString pattern = dlg_.pattern();
    if (pattern == ed_->SelText()) {
        const QString replacement = dlg_.replacement();
        ed_->setSelText(replacement);
        // Text replaced before the origin moves the origin with the text it points at.
        if (ed_->SelStart() < SelStart)
            SelStart += double(replacement.size()) - double(pattern.size());
    }
    FindNext();
}

std::optional<FindEngine::Plan> FindEngine::PlanReplaceAll()
{
    return ReplaceAllPlanner(ed_, {dlg_.pattern(), dlg_.replacement(), dlg_.matchCase(), dlg_.wholeWord(), FindPos})
        .plan();
}

void FindEngine::ReplaceAll()
{
    std::optional<ws::Busy> busy(std::in_place, ed_, QStringLiteral("Замена..."));
    const std::optional<Plan> plan = PlanReplaceAll();
    const RichTextBox::Replaced put = plan && plan->asOneRange
        ? ed_->ReplaceEach(plan->at, plan->patternLength, plan->replacement, plan->selStart, plan->selLength)
        : RichTextBox::Replaced::Done;
    if (put == RichTextBox::Replaced::NoMemory)
        return;   // nothing replaced; the control tells why
    if (!plan || put == RichTextBox::Replaced::NotThere) {
        ReplaceAllByLoop();
        return;
    }
    if (!plan->asOneRange) {
        ed_->BeginEditGroup();
        // From the last one back, so that the positions before each edit stay as they were.
        for (auto it = plan->at.rbegin(); it != plan->at.rend(); ++it) {
            ed_->setSelStart(*it);
            ed_->setSelLength(plan->patternLength);
            ed_->setSelText(plan->replacement);
        }
        ed_->setSelStart(plan->selStart);
        ed_->setSelLength(plan->selLength);
        ed_->EndEditGroup();
    }
    SelStart = plan->origin;
    FindPos = plan->findPos;
    ET = False;
    Finished = False;
    busy.reset();
    dlg_.report();
}

void FindEngine::ReplaceAllByLoop()
{
    SelStart = ed_->SelStart();
    ET = False;
    Finished = False;
    searchFromSelection_ = true;
    deferReport_ = true;
    reportDue_ = false;
    std::optional<ws::Busy> busy(std::in_place, ed_, QStringLiteral("Замена..."));
    ed_->BeginEditGroup();
    for (qint64 n = 0; Finished == False; ++n) {
        Replace();
        if ((n & 255) == 255) {   // how far the run is, from its start round to it
            const qint64 at = ed_->SelStart(), from = qint64(SelStart), all = ed_->TextLength();
            ws::Busy::Step(at >= from ? at - from : all - from + at, all);
        }
    }
    ed_->EndEditGroup();
    deferReport_ = false;
    Finished = False;
    busy.reset();
    if (reportDue_) {
        reportDue_ = false;
        dlg_.report();
    }
}

void FindEngine::PatternChanged()
{
    SelStart = ed_->SelStart();
    ET = False;
}

void FindEngine::EndSearch()
{
    ET = False;
    SelStart = ed_->SelStart();
    if (deferReport_)
        reportDue_ = true;
    else
        dlg_.report();
    Finished = True;
}
