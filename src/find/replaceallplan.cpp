// Replace all's loop of Replace, played on positions of the unedited text instead of edits.
#include "find/replaceallplan.h"

#include "platform/control/richtextbox.h"
#include "platform/desktop/busy.h"

#include <algorithm>

ReplaceAllPlanner::ReplaceAllPlanner(RichTextBox *editor, Start start) : ed_(editor), in_(std::move(start))
{
    n_ = ed_->TextLength();
    m_ = in_.pattern.size();
    r_ = in_.replacement.size();
    d_ = r_ - m_;
    origin_ = ed_->SelStart();
    begin_ = origin_;
    selStart_ = origin_;
    selLength_ = ed_->SelLength();
    selAt_ = selStart_;
    findPos_ = qint64(in_.findPos);
}

namespace {

bool isWordChar(char32_t c) { return c == '_' || QChar::isLetterOrNumber(c); }

} // namespace

// An empty pattern matches everywhere, and a surrogate pair may be cut by a position: the loop
// decides those. A whole word looks at its neighbours, which may be a replacement's first or
// last character: the unedited text answers as well where those are word characters exactly
// where the pattern's are.
bool ReplaceAllPlanner::applies() const
{
    const QString &P = in_.pattern, &R = in_.replacement;
    auto surrogates = [](const QString &s) { return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSurrogate(); }); };
    if (P.isEmpty() || surrogates(P) || surrogates(R))
        return false;
    return !in_.wholeWord
           || (!R.isEmpty() && isWordChar(P.front().unicode()) == isWordChar(R.front().unicode())
               && isWordChar(P.back().unicode()) == isWordChar(R.back().unicode()));
}

void ReplaceAllPlanner::copyUnedited()
{
    if (!copied_) {
        unedited_ = ed_->Text();
        copied_ = true;
    }
}

// The control's bytes stay where they are while nothing edits the text, and the planner edits
// nothing.
void ReplaceAllPlanner::viewBytes()
{
    if (walk_)
        return;
    bytes_ = ed_->Utf8Text();
    pattern8_ = in_.pattern.toUtf8();
    walk_.emplace(bytes_.data(), bytes_.size());
    search_.emplace(in_.pattern, in_.matchCase, reinterpret_cast<const utf8::byte *>(bytes_.data()),
                    std::min<size_t>(bytes_.size(), 1 << 16));
}

// The first match in the unedited text at or after `from`. Each call of the control's Find
// converts positions: its search is made here on the control's bytes, its positions walked
// forwards.
qint64 ReplaceAllPlanner::findUnedited(qint64 from)
{
    if (from > n_)
        return -1;
    if ((++searches_ & 255) == 0)   // how far the run is, from its start round to it
        ws::Busy::Step(from >= begin_ ? from - begin_ : n_ - begin_ + from, n_);
    viewBytes();
    const auto *lo = reinterpret_cast<const utf8::byte *>(bytes_.data());
    const auto *hi = lo + bytes_.size();
    size_t b = walk_->byteOf(size_t(from));
    if (walk_->u16Of(b) < size_t(from))   // inside a pair: Find starts behind it
        b += size_t(utf8::decode(lo + b, hi).len);
    const textsearch::Range r = search_->find(lo, lo + b, hi, in_.wholeWord);
    return r.begin ? qint64(walk_->u16Of(size_t(r.begin - lo))) : -1;
}

// Whether a match can overlap a replacement: some alignment of the pattern on it agrees.
bool ReplaceAllPlanner::overlapCanMatch() const
{
    const QString &P = in_.pattern, &R = in_.replacement;
    for (qint64 k = -(m_ - 1); k < r_; ++k) {
        bool agree = true;
        for (qint64 i = std::max<qint64>(0, -k); i < m_ && i + k < r_ && agree; ++i)
            agree = P[i] == R[i + k];
        if (agree)
            return true;
    }
    return false;
}

// Every occurrence replaced so far, in the order of the unedited text.
std::vector<qint64> ReplaceAllPlanner::replaced() const
{
    std::vector<qint64> all(second_);
    all.insert(all.end(), first_.begin(), first_.end());
    return all;
}

// The first match at or after x in the edited text.
qint64 ReplaceAllPlanner::findEdited(qint64 x)
{
    return overlapCanMatch_ ? findStreamed(x) : findBetweenReplacements(x);
}

// No match can overlap a replacement: the first match of the unedited text from x on that no
// replaced occurrence overlaps.
qint64 ReplaceAllPlanner::findBetweenReplacements(qint64 x)
{
    const std::vector<qint64> all = replaced();
    auto before = [&](qint64 o) {   // replacements that end at or before o
        return qint64(std::upper_bound(all.begin(), all.end(), o - m_) - all.begin());
    };
    // x lies where the text is unedited, behind the replacements of the second pass.
    qint64 from = x - qint64(second_.size()) * d_;
    for (;;) {
        const qint64 q = findUnedited(from);
        // Matching case, the first pass replaced every match it did not overlap from its first
        // replacement to the end of the text: any match there overlaps one.
        if (q < 0 || (in_.matchCase && !first_.empty() && q >= first_.front()))
            return -1;
        const qint64 k = before(q);
        if (k < qint64(all.size()) && all[size_t(k)] < q + m_) {
            from = q + 1;   // overlaps a replaced occurrence
            continue;
        }
        return q + k * d_;
    }
}

// An exact search of the edited text streamed through a small buffer: the pieces of the unedited
// text and the replacements between them.
qint64 ReplaceAllPlanner::findStreamed(qint64 x)
{
    constexpr qsizetype Chunk = 1 << 16;
    QString buf;
    qint64 bufStart = x, v = 0;
    auto search = [&](bool last) -> qint64 {
        const qsizetype i = buf.indexOf(in_.pattern);
        if (i >= 0)
            return bufStart + i;
        if (!last) {
            const qsizetype drop = buf.size() - std::min<qsizetype>(buf.size(), m_ - 1);
            buf.remove(0, drop);
            bufStart += drop;
        }
        return -1;
    };
    auto put = [&](QStringView piece) -> qint64 {
        const qint64 skip = std::clamp<qint64>(x - v, 0, piece.size());
        v += piece.size();
        for (qsizetype at = skip; at < piece.size(); at += Chunk) {
            buf += piece.mid(at, Chunk);
            if (buf.size() >= Chunk)
                if (const qint64 q = search(false); q >= 0)
                    return q;
        }
        return -1;
    };
    copyUnedited();
    qint64 at = 0;
    for (qint64 e : replaced()) {
        if (const qint64 q = put(QStringView(unedited_).mid(at, e - at)); q >= 0)
            return q;
        if (const qint64 q = put(in_.replacement); q >= 0)
            return q;
        at = e + m_;
    }
    if (const qint64 q = put(QStringView(unedited_).mid(at)); q >= 0)
        return q;
    return search(true);
}

// The control's Find as the loop calls it at x, in the text the run has edited so far; Unknown
// where only the edited text could tell.
qint64 ReplaceAllPlanner::findRun(qint64 x)
{
    if (!wrapped_) {
        const qint64 shift = qint64(first_.size()) * d_;
        const qint64 q = findUnedited(x - shift);
        foundAt_ = q;
        return q < 0 ? -1 : q + shift;
    }
    const qint64 shift = qint64(second_.size()) * d_;
    const qint64 end = first_.empty() ? n_ : first_.front();
    const qint64 q = findUnedited(x - shift);
    if (q >= 0 && (q + m_ <= end || first_.empty())) {
        foundAt_ = q;
        return q + shift;
    }
    if (q < 0 && first_.empty())
        return -1;
    // Any further match reaches into what the first pass replaced.
    if (std::max(x, end + shift - m_ + 1) < origin_)
        return Unknown;
    if (!in_.matchCase)
        return origin_;   // at or past the origin: the run ends, the selection stays
    // Find selects the match that ends the run: look for it in the edited text.
    const qint64 i = findEdited(x);
    return i >= 0 && i < origin_ ? Unknown : i;
}

// Replace's comparison of the selection with the pattern: the control's own selection at the
// first step; later a match of the case-sensitive search is the pattern itself.
bool ReplaceAllPlanner::selectionIsPattern(qint64 step)
{
    if (selLength_ != m_)
        return false;
    if (step == 0)
        return ed_->SelText() == in_.pattern;
    if (in_.matchCase && selFound_)
        return true;
    viewBytes();
    const size_t b = walk_->byteOf(size_t(selAt_));
    return bytes_.substr(b, size_t(pattern8_.size())) == std::string_view(pattern8_.constData(), size_t(pattern8_.size()));
}

void ReplaceAllPlanner::replaceSelection()
{
    (wrapped_ ? second_ : first_).push_back(selAt_);
    const qint64 caret = selStart_ + r_;
    if (caret < origin_)
        origin_ += d_;
    selStart_ = caret;
    selLength_ = 0;
    selAt_ += m_;
    selFound_ = false;
}

// Find next's search and wrap, from findPos_.
ReplaceAllPlanner::Next ReplaceAllPlanner::findNext()
{
    for (;;) {
        const qint64 p = findRun(findPos_);
        if (p == Unknown)
            return Next::GiveUp;
        if ((p >= origin_ && wrapped_) || (p == -1 && wrapped_)) {
            if (p >= 0 && in_.matchCase) {
                selStart_ = p;
                selLength_ = m_;
            }
            origin_ = selStart_;
            return Next::Ended;
        }
        if (p == -1) {
            findPos_ = 0;
            wrapped_ = true;
            continue;
        }
        selStart_ = p;
        selLength_ = std::min(m_, editedLength() - p);
        selAt_ = foundAt_;
        selFound_ = true;
        return Next::Found;
    }
}

FindEngine::Plan ReplaceAllPlanner::result()
{
    FindEngine::Plan plan;
    plan.selStart = int(selStart_);
    plan.selLength = int(selLength_);
    plan.origin = double(origin_);
    plan.findPos = double(findPos_);
    plan.patternLength = int(m_);
    plan.replacement = in_.replacement;
    const std::vector<qint64> all = replaced();
    plan.at.assign(all.begin(), all.end());
    if (!all.empty()) {
        // An edit costs Scintilla microseconds, the text built whole about a nanosecond a
        // byte: many occurrences close together go in at once.
        plan.asOneRange = qint64(all.size()) * 256 >= all.back() + m_ - all.front();
    }
    return plan;
}

std::optional<FindEngine::Plan> ReplaceAllPlanner::plan()
{
    if (!applies())
        return std::nullopt;
    overlapCanMatch_ = overlapCanMatch();
    if (overlapCanMatch_ && in_.wholeWord)
        return std::nullopt;   // the edited text's streamed search knows no words
    for (qint64 step = 0;; ++step) {
        if (step > 2 * n_ + 4)
            return std::nullopt;
        const bool same = selectionIsPattern(step);
        if (same)
            replaceSelection();
        // Find next's start: the run's first search starts at the selection itself.
        if (step == 0 || selLength_ == 0)
            findPos_ = selStart_;
        else if (selStart_ < editedLength())
            findPos_ = selStart_ + 1;
        switch (findNext()) {
        case Next::GiveUp: return std::nullopt;
        case Next::Ended: return result();
        case Next::Found: break;
        }
    }
}
