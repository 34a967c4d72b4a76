// Find next with one wrap-around, Replace and Replace all over the editor control.
#include "find/findengine.h"

#include "platform/richtextbox.h"

#include <algorithm>
#include <vector>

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
    // Step past a selected occurrence, but not past one that overlaps it.
    if (selLength != 0 && selStart < ed_->TextLength())
        FindPos = double(selStart) + 1;
    else if (selLength == 0)
        FindPos = selStart;
    for (;;) {
        const QString pattern = dlg_.pattern();
        const int p = ed_->Find(pattern, FindPos, opts);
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

// The loop below, played on positions instead of edits: until the run wraps, each search starts
// behind the last replacement, where the text is still as it was, so the control's own Find on
// the unedited text answers it; after the wrap, in the unedited text before the first
// replacement of the first pass. Where an answer would depend on replaced text, it gives up.
std::optional<FindEngine::Plan> FindEngine::PlanReplaceAll()
{
    const QString P = dlg_.pattern();
    const QString R = dlg_.replacement();
    auto surrogates = [](const QString &s) { return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSurrogate(); }); };
    if (P.isEmpty() || dlg_.wholeWord() || surrogates(P) || surrogates(R))
        return std::nullopt;
    const bool matchCase = dlg_.matchCase();
    const std::uint8_t opts = Options() | rtfNoHighlight;
    const QString T = ed_->Text();
    const qint64 N = T.size(), m = P.size(), r = R.size(), d = r - m;
    // The first match in the unedited text at or after `from`. The control's case-sensitive
    // search is an exact one, as indexOf is.
    auto findT = [&](qint64 from) -> qint64 {
        if (from > N)
            return -1;
        return matchCase ? T.indexOf(P, from) : ed_->Find(P, double(from), opts);
    };

    std::vector<qint64> first, second;   // the occurrences replaced before and after the wrap
    qint64 origin = ed_->SelStart();
    qint64 selStart = origin, selLength = ed_->SelLength();
    qint64 selAt = selStart;             // where the selection lies in the unedited text
    qint64 findPos = qint64(FindPos);
    bool wrapped = false;
    auto length = [&] { return N + qint64(first.size() + second.size()) * d; };

    // The edited text from virtual position b on (b at or before the first replacement).
    auto editedFrom = [&](qint64 b, qint64 upTo) {
        std::vector<qint64> all(second);
        all.insert(all.end(), first.begin(), first.end());
        QString out;
        qint64 at = b;
        for (qint64 e : all) {
            if (e + m <= at)
                continue;
            out += QStringView(T).mid(at, e - at);
            out += R;
            at = e + m;
            if (upTo >= 0 && out.size() >= upTo)
                return out;
        }
        out += QStringView(T).mid(at);
        return out;
    };

    constexpr qint64 Unknown = -2;
    qint64 foundAt = -1;   // where the last match found lies in the unedited text
    auto findV = [&](qint64 x) -> qint64 {
        if (!wrapped) {
            const qint64 shift = qint64(first.size()) * d;
            const qint64 q = findT(x - shift);
            foundAt = q;
            return q < 0 ? -1 : q + shift;
        }
        const qint64 shift = qint64(second.size()) * d;
        const qint64 end = first.empty() ? N : first.front();
        const qint64 q = findT(x - shift);
        if (q >= 0 && (q + m <= end || first.empty())) {
            foundAt = q;
            return q + shift;
        }
        if (q < 0 && first.empty())
            return -1;
        // Any further match reaches into what the first pass replaced.
        if (std::max(x, end + shift - m + 1) < origin)
            return Unknown;
        if (!matchCase)
            return origin;   // at or past the origin: the run ends, the selection stays
        // Find selects the match that ends the run: look for it in the edited text.
        const qint64 b = std::min(x, second.empty() ? end : second.front());
        const qsizetype i = editedFrom(b, -1).indexOf(P, x - b);
        if (i < 0)
            return -1;
        if (b + i < origin)
            return Unknown;
        return b + i;
    };

    for (qint64 steps = 0;; ++steps) {
        if (steps > 2 * N + 4)
            return std::nullopt;
        // Replace
        if (selLength == m && QStringView(T).mid(selAt, m) == P) {
            (wrapped ? second : first).push_back(selAt);
            const qint64 caret = selStart + r;
            if (caret < origin)
                origin += d;
            selStart = caret;
            selLength = 0;
            selAt += m;
        }
        // Find next
        if (selLength != 0 && selStart < length())
            findPos = selStart + 1;
        else if (selLength == 0)
            findPos = selStart;
        bool ended = false;
        for (;;) {
            const qint64 p = findV(findPos);
            if (p == Unknown)
                return std::nullopt;
            if ((p >= origin && wrapped) || (p == -1 && wrapped)) {
                if (p >= 0 && matchCase) {
                    selStart = p;
                    selLength = m;
                }
                origin = selStart;
                ended = true;
                break;
            }
            if (p == -1) {
                findPos = 0;
                wrapped = true;
                continue;
            }
            selStart = p;
            selLength = std::min(m, length() - p);
            selAt = foundAt;
            break;
        }
        if (ended)
            break;
    }

    Plan plan;
    plan.selStart = int(selStart);
    plan.selLength = int(selLength);
    plan.origin = double(origin);
    plan.findPos = double(findPos);
    plan.edits = !first.empty() || !second.empty();
    if (plan.edits) {
        const qint64 a = second.empty() ? first.front() : second.front();
        const qint64 e = (first.empty() ? second.back() : first.back()) + m;
        plan.start = int(a);
        plan.length = int(e - a);
        const qint64 size = e - a + qint64(first.size() + second.size()) * d;
        plan.text = editedFrom(a, size);
        plan.text.truncate(size);
    }
    return plan;
}

void FindEngine::ReplaceAll()
{
    if (const std::optional<Plan> plan = PlanReplaceAll()) {
        ed_->BeginEditGroup();
        if (plan->edits) {
            ed_->setSelStart(plan->start);
            ed_->setSelLength(plan->length);
            ed_->setSelText(plan->text);
        }
        ed_->setSelStart(plan->selStart);
        ed_->setSelLength(plan->selLength);
        ed_->EndEditGroup();
        SelStart = plan->origin;
        FindPos = plan->findPos;
        ET = False;
        Finished = False;
        dlg_.report();
        return;
    }
    SelStart = ed_->SelStart();
    ET = False;
    Finished = False;
    deferReport_ = true;
    reportDue_ = false;
    ed_->BeginEditGroup();
    while (Finished == False)
        Replace();
    ed_->EndEditGroup();
    deferReport_ = false;
    Finished = False;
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
