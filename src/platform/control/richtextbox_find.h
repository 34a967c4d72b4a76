// The control's Find: forward search over the document's UTF-8 bytes, in place
// (richtextbox_find.cpp).
#pragma once

#include <QString>

#include <memory>

class EditGroup;
class PositionMap;
class SciEdit;
namespace textsearch {
class Pattern;
}

class TextSearch {
public:
    TextSearch(SciEdit *sci, const PositionMap &positions, EditGroup &group)
        : sci_(sci), positions_(positions), group_(group)
    {
    }

    // RichTextBox::Find, its start a UTF-16 index: the match's UTF-16 start, or -1.
    int find(const QString &text, long startU16, int options);

private:
    SciEdit *sci_;
    const PositionMap &positions_;
    EditGroup &group_;   // selects the match
    // The prepared pattern, kept between searches with the same pattern.
    std::shared_ptr<textsearch::Pattern> pattern_;
};
