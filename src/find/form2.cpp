// The Find and Replace dialog's window.
#include "find/form2.h"

#include "app/form1.h"

Form2::Form2(Form1 *owner) : QDialog(owner) {}
