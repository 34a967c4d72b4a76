// Replace all's loop of Replace, played on positions of the unedited text instead of edits.
#pragma once

#include "find/findengine.h"
#include "platform/text/textsearch.h"
#include "platform/text/utf8.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Until the run wraps, each search starts behind the last replacement, where the text is still
// as it was, so the control's own Find on the unedited text answers it; after the wrap, in the
// unedited text before the first replacement of the first pass. Where an answer would depend on
// replaced text, the planner gives up and the loop runs.
class ReplaceAllPlanner {
public:
    // The run as the loop would start it: the editor's selection, the engine's FindPos, and
    // whether the first search starts at the selection itself (the loop does so, so that an
    // occurrence at its start is not passed over).
    struct Start {
        QString pattern, replacement;
        bool matchCase = false, wholeWord = false;
        double findPos = 0;
    };
    ReplaceAllPlanner(RichTextBox *editor, Start start);

    std::optional<FindEngine::Plan> plan();

private:
    static constexpr qint64 Unknown = -2;   // the answer lies in replaced text

    bool applies() const;
    void copyUnedited();
    void viewBytes();
    qint64 findUnedited(qint64 from);
    qint64 findRun(qint64 x);
    qint64 findEdited(qint64 x);
    qint64 findBetweenReplacements(qint64 x);
    qint64 findStreamed(qint64 x);
    bool overlapCanMatch() const;
    bool selectionIsPattern(qint64 step);
    void replaceSelection();
    enum class Next { Found, Ended, GiveUp };
    Next findNext();
    qint64 editedLength() const { return n_ + qint64(first_.size() + second_.size()) * d_; }
    std::vector<qint64> replaced() const;
    FindEngine::Plan result();

    RichTextBox *ed_;
    Start in_;
    qint64 n_ = 0, m_ = 0, r_ = 0, d_ = 0;   // lengths: text, pattern, replacement; r - m
    // The unedited text: the control's own bytes, searched as its Find searches them and
    // compared with the pattern, with a walk between their UTF-16 indices and bytes; a copy as
    // a string only where a search streams the edited text.
    std::string_view bytes_;
    QByteArray pattern8_;
    std::optional<textsearch::Pattern> search_;
    std::optional<utf8::Walk> walk_;
    QString unedited_;
    bool copied_ = false;
    bool overlapCanMatch_ = false;

    std::vector<qint64> first_, second_;   // the occurrences replaced before and after the wrap
    qint64 origin_ = 0;
    qint64 selStart_ = 0, selLength_ = 0;
    qint64 selAt_ = 0;          // where the selection lies in the unedited text
    bool selFound_ = false;     // the selection is a match that Find gave
    qint64 findPos_ = 0;
    bool wrapped_ = false;
    qint64 foundAt_ = -1;       // where the last match found lies in the unedited text
    qint64 begin_ = 0, searches_ = 0;   // where the run began, and its searches so far (the progress)
};
