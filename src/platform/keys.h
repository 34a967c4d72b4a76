// Key codes as Windows numbers them, taken from the physical key where the platform tells it.
#pragma once

#include <QtCore/qnamespace.h>
#include <QChar>
#include <cstdint>
#include <memory>

class QApplication;
class QKeyEvent;

namespace keys {

// The virtual-key number of the key (A-Z 65-90, Delete 46, F3 114...), 0 when none fits.
// Letters come from the key's position, so Ctrl+C under a Cyrillic layout is still 67.
int virtualKey(const QKeyEvent *e);
// The Shift argument of key and mouse events: 1 Shift, 2 Ctrl, 4 Alt.
std::int16_t shiftMask(Qt::KeyboardModifiers m);

// A Ctrl chord on a letter key that gave a non-Latin letter (a Cyrillic layout), as the same
// event with the key's Latin letter, so that key bindings find it; null for any other event.
std::unique_ptr<QKeyEvent> latinChord(const QKeyEvent *e);

// The character the same physical key gives on the other of the two layouts, US Latin and
// Russian (the key of 'a' gives 'ф' and back), with the same Shift state; null when none.
QChar otherLayoutChar(const QKeyEvent *e);

// Lets the access keys of menus and menu bars follow the physical key under either layout:
// with the Latin layout active, Alt and the key of Ф opens "&Файл". Installed once.
void installLayoutMnemonics(QApplication &app);

} // namespace keys
