// Flags, window messages and records shared by the control, the dialogs and printing.
#pragma once

#include <cstdint>

using Flag = std::int16_t;          // -1 true, 0 false
constexpr Flag True = -1;
constexpr Flag False = 0;

// Window messages the control answers through SendMessage.
constexpr unsigned EM_SETMODIFY = 0x00B9;
constexpr unsigned EM_CANUNDO = 0x00C6;
constexpr unsigned EM_UNDO = 0x00C7;
constexpr unsigned EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr unsigned EM_FORMATRANGE = 0x0439;

// Find options of the control.
constexpr int rtfWholeWord = 2;
constexpr int rtfMatchCase = 4;
constexpr int rtfNoHighlight = 8;

// Message box styles and answers.
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// Error numbers a load, a save or a property set reports.
constexpr int errInvalidArgument = 5;
constexpr int errOverflow = 6;        // a file whose text the control cannot hold (LoadFile)
constexpr int errOutOfMemory = 7;
constexpr int errFileNotFound = 53;
constexpr int errDeviceIO = 57;
constexpr int errDiskFull = 61;
constexpr int errPathFileAccess = 75;
constexpr int errPathNotFound = 76;

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct CHARRANGE {
    std::int32_t cpMin = 0, cpMax = 0;   // UTF-16 indices; cpMax -1 is the end of the text
};

// hdc and hdcTarget carry the printer's painter (a QPainter*); rectangles are in twips.
struct FORMATRANGE {
    std::intptr_t hdc = 0;
    std::intptr_t hdcTarget = 0;
    RECT rc;
    RECT rcPage;
    CHARRANGE chrg;
};

constexpr int TwipsPerInch = 1440;
