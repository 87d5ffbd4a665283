/*
 * Maps message-box style bits to a button group, a picture resource and the codes that Cancel and
 * OK answer, and works out how far the dialog grows for its text.
 */
#include "controls/MessageLayout.h"

namespace {

// The values of the Windows MB_ style bits; exclamation, 0x30, has both the stop and the question
// bit set.
constexpr unsigned StyleOkCancel = 0x1;
constexpr unsigned StyleYesNo = 0x4;
constexpr unsigned StyleStop = 0x10;
constexpr unsigned StyleQuestion = 0x20;
constexpr unsigned StyleExclamation = 0x30;
constexpr unsigned StyleInformation = 0x40;

constexpr int PictureInformation = 152;
constexpr int PictureQuestion = 153;
constexpr int PictureExclamation = 154;
constexpr int PictureStop = 155;

// Equal to IDOK, IDCANCEL, IDYES and IDNO.
constexpr int ResultOk = 1;
constexpr int ResultCancel = 2;
constexpr int ResultYes = 6;
constexpr int ResultNo = 7;

} // namespace

MessageButtons ButtonsForStyle(unsigned style)
{
    if (style & StyleOkCancel)
        return MessageButtons::OkCancel;
    if (style & StyleYesNo)
        return MessageButtons::YesNo;
    return MessageButtons::OkOnly;
}

int PictureForStyle(unsigned style)
{
    if ((style & StyleExclamation) == StyleExclamation)
        return PictureExclamation;
    if (style & StyleInformation)
        return PictureInformation;
    if (style & StyleQuestion)
        return PictureQuestion;
    if (style & StyleStop)
        return PictureStop;
    // A style with no icon bits also gets the exclamation picture.
    return PictureExclamation;
}

int CancelResult(MessageButtons buttons)
{
    return buttons == MessageButtons::YesNo ? ResultNo : ResultCancel;
}

int OkCommandResult(MessageButtons buttons)
{
    return buttons == MessageButtons::YesNo ? ResultYes : ResultOk;
}

int TextControlHeight(int height, const MessageGrowth& growth, bool largeFonts, int textTop, int buttonTop)
{
    const int grown = height + growth.Tall + (largeFonts ? LargeFontsExtraHeight : 0);
    // Example: height 40, Tall 14 and no large fonts give 54, cut to 50 when only 50 pixels lie
    // between textTop and buttonTop.
    return grown < buttonTop - textTop ? grown : buttonTop - textTop;
}

MessageGrowth GrowthForText(size_t characters)
{
    MessageGrowth growth{};
    // Example: 45 characters give Grow (1 + 1) * 10 = 20, Widen 25, Lift 6, Tall 14; even an empty
    // text gives Grow 10.
    growth.Grow = static_cast<int>((characters / 30 + 1) * 10);
    growth.Widen = growth.Grow * 5 / 4; // 1.25 times, truncated
    growth.Lift = growth.Widen / 4;
    growth.Tall = growth.Grow - growth.Lift;
    return growth;
}
