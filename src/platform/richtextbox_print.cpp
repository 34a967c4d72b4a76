// EM_FORMATRANGE: one page of the text laid out by Scintilla on the printer's painter.
#include "platform/richtextbox_p.h"

std::intptr_t RichTextBoxPrivate::formatRange(std::intptr_t /*wParam*/, std::intptr_t /*lParam*/)
{
    return 0;
}
