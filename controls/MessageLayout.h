#pragma once
// The message dialog's rules of thumb, decided apart from the window: which
// buttons and picture a message-box style asks for, and how much the dialog
// grows with the length of its text.

#include <cstddef>

enum class MessageButtons {
    OkOnly,   // the lone OK, control 3
    OkCancel, // controls 1 and 2
    YesNo,    // controls 6 and 7
};

// The style's button group: OK/Cancel (bit 0x1) before Yes/No (bit 0x4).
MessageButtons ButtonsForStyle(unsigned style);

// The picture resource for the style's icon group; exclamation is tested
// first, so 0x70 gives it too.
int PictureForStyle(unsigned style);

// What Esc, Cancel and the close box answer: No in a Yes/No dialog.
int CancelResult(MessageButtons buttons);

// What the dialog's OK command answers: the OK of the pair, or Enter while
// no button has the focus, which answers with the first button, never with
// a code the dialog does not show.
int OkCommandResult(MessageButtons buttons);

struct MessageGrowth {
    int Grow;  // 10 for every started 30 characters
    int Widen; // pixels added to the width
    int Lift;
    int Tall;  // pixels added to the height
};

MessageGrowth GrowthForText(size_t characters);

// The text control's height: its template height grown with the text, and
// with large fonts by LargeFontsExtraHeight more, but never reaching past
// `buttonTop`. The control paints its whole rectangle, so a text control
// that reached into the buttons would paint over their top rows.
int TextControlHeight(int height, const MessageGrowth& growth, bool largeFonts, int textTop, int buttonTop);

constexpr int LargeFontsExtraHeight = 25;

// With this much growth the picture moves up beside a longer text.
constexpr int PictureMoveGrowth = 30;
