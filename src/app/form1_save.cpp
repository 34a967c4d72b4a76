// Save, Save as and the unsaved-changes prompt.
#include "app/form1.h"

void Form1::NotSave(Flag &Cancel) { Cancel = False; }
void Form1::menu13_Click() {}
void Form1::menu14_Click() {}
