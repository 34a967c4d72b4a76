// The main window's Find, Find next and Replace commands.
#include "app/form1.h"

#include "find/form2.h"

void Form1::menu29_Click() {}
void Form1::menu210_Click() {}
void Form1::menu211_Click() {}
