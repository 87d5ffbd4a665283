/*
 * Turns each question the scan would show into a fixed button code. The question's text is matched
 * against three known prompts, and those are decided by the options or by a fixed rule. Any other
 * question falls back on the least changing button its style offers.
 */
#include "console/Decisions.h"

#include "scan/Questions.h"

namespace {

// The button set is the low four bits of the message-box style.
enum : unsigned {
    ButtonsOk = 0,
    ButtonsOkCancel = 1,
    ButtonsAbortRetryIgnore = 2,
    ButtonsYesNoCancel = 3,
    ButtonsYesNo = 4,
    ButtonsRetryCancel = 5,
};

int LeastChangingAnswer(unsigned style)
{
    // Only the low four bits pick the buttons. For example, style 0x23 gives 0x23 & 0xF = 3, so
    // Yes/No/Cancel takes the default branch and is answered Cancel, as are OK/Cancel and
    // Retry/Cancel.
    switch (style & 0xF) {
    case ButtonsOk:
        return AnswerOk;
    case ButtonsAbortRetryIgnore:
        return AnswerIgnore;
    case ButtonsYesNo:
        return AnswerNo;
    default:
        return AnswerCancel;
    }
}

} // namespace

Question IdentifyQuestion(const std::string& text)
{
    if (text == RestartQuestion)
        return Question::RestartNow;
    if (text == FoundInMemoryQuestion)
        return Question::FoundInMemory;
    if (text == TerminateScanQuestion)
        return Question::TerminateScan;
    return Question::Other;
}

int DecideQuestion(const std::string& text, unsigned style, const CommandLineOptions& options)
{
    switch (IdentifyQuestion(text)) {
    case Question::RestartNow:
        // A restart is allowed only with /restart and never when only reporting, so /restart
        // /report still answers No.
        return options.Restart && !options.Report ? AnswerYes : AnswerNo;
    case Question::FoundInMemory:
        return AnswerIgnore;
    case Question::TerminateScan:
        return AnswerNo;
    case Question::Other:
        break;
    }
    return LeastChangingAnswer(style);
}
