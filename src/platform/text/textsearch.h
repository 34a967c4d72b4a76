// The search of a pattern in UTF-8 text that the control's Find makes: exact, or with every
// character case folded on its own (QChar::toCaseFolded), optionally of whole words only. Any
// other search of the document's bytes that must give what Find gives uses this one.
#pragma once

#include "platform/text/utf8.h"

#include <QString>

#include <array>
#include <cstddef>
#include <vector>

namespace textsearch {

using utf8::byte;

struct Range {
    const byte *begin = nullptr;   // nullptr when nothing matched
    const byte *end = nullptr;
};

// A pattern prepared once for many searches.
class Pattern {
public:
    // sample: some of the text to be searched, whose byte counts choose how the caseless search
    // looks for candidates (only how fast it goes, never what it finds).
    Pattern(const QString &text, bool matchCase, const byte *sample, std::size_t sampleLen);

    const QString &text() const { return text_; }
    bool matchCase() const { return matchCase_; }

    // The first match that starts at or after from and ends by hi. A whole word has no letter,
    // digit or '_' just before or just after it; the character before from is read from lo on
    // (lo <= from, a character boundary or at least four bytes behind from).
    Range find(const byte *lo, const byte *from, const byte *hi, bool wholeWord) const;

private:
    struct Spelling {
        std::array<byte, utf8::MaxBytes> bytes;
        int len;
    };

    QString text_;
    bool matchCase_;
    std::vector<char32_t> chars_;   // the pattern's code points, folded when caseless
    QByteArray exact_;              // its UTF-8, for the exact search
    // The caseless search looks for one character (the anchor) in each of its spellings, found
    // by their last bytes.
    int anchor_ = 0;
    std::vector<Spelling> spellings_;
    byte lastBytes_[8] = {};
    int lastCount_ = 0;
    bool lastTable_[256] = {};
};

} // namespace textsearch
