// Printing the whole text of the control on the program's printer.
#pragma once

#include "platform/types.h"

class RichTextBox;
class Printer;

// Prints the whole text of the control with the given margins (twips, each from its edge of the
// paper), one job, pages laid out by the control. A missing printer or a failed job is reported
// in a warning box; the control's text, selection and modified state are left alone.
void PrintPages(RichTextBox &RTF, int LeftMargin, int TopMargin, int RightMargin, int BottomMargin);

// The render rectangle for those margins on the printer's current paper: the margins less the
// unprintable strips, in twips from the printable area's top left corner.
RECT RenderRect(Printer &printer, int LeftMargin, int TopMargin, int RightMargin, int BottomMargin);
