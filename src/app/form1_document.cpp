// New, Open, a dropped file, closing the window and Exit.
#include "app/form1.h"

void Form1::menu11_Click() {}
void Form1::menu12_Click() {}
void Form1::menu18_Click() { close(); }
void Form1::Text1_OLEDragDrop(const QStringList &) {}
void Form1::Form_QueryUnload(Flag &, int) {}
