// The File menu's Print command.
#include "app/form1.h"

#include "print/module2.h"

void Form1::menu16_Click()
{
    PrintPages(*Text1, 1440, 1440, 1440, 1440);
}
