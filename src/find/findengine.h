// Find next with one wrap-around, Replace and Replace all over the editor control.
#pragma once

#include "platform/types.h"

#include <QString>

#include <cstdint>
#include <functional>

class RichTextBox;

class FindEngine {
public:
    // What the engine reads from the dialog (afresh at every use) and how it reports the end
    // of a cycle ("Поиск завершен").
    struct Dialog {
        std::function<QString()> pattern;
        std::function<QString()> replacement;
        std::function<bool()> matchCase;
        std::function<bool()> wholeWord;
        std::function<void()> report;
    };

    FindEngine(RichTextBox *editor, Dialog dialog);

    void FindNext();       // Command1_Click
    void Replace();        // Command4_Click
    void ReplaceAll();     // Command3_Click
    void PatternChanged(); // Text1_Change: a new cycle from the editor's selection
    std::uint8_t Options() const;   // the control's Find options: 8, 4, 10 or 6
    RichTextBox *editor() const { return ed_; }

    double SelStart = 0;   // the origin of the current cycle, in UTF-16 units
    Flag ET = False;       // the cycle has wrapped

private:
    void EndSearch();

    RichTextBox *ed_;
    Dialog dlg_;
    double FindPos = 0;
    Flag Finished = False;
    bool deferReport_ = false;   // Replace all reports once, after its edits are one step
    bool reportDue_ = false;
};
