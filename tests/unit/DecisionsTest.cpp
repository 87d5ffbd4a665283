// tidorcmd's answers to the scan's questions, and its exit codes.

#include <gtest/gtest.h>

#include "console/Decisions.h"
#include "console/ExitCode.h"
#include "scan/Questions.h"

namespace {

// The message box's style bits of the questions.
constexpr unsigned OkCancelInformation = 0x41;
// 36 is yes/no buttons (4) with the question icon (0x20), in the same message-box bit layout as
// 0x41, which is OK/Cancel (1) with the information icon (0x40).
constexpr unsigned YesNoQuestion = 36;

// The result is dereferenced without a check, so only arguments that parse may be passed here.
CommandLineOptions Options(std::vector<std::string> arguments)
{
    return *ParseCommandLine(arguments).Options;
}

TEST(Decisions, AnswerEachQuestionOfTheScan)
{
    struct Case {
        const char* question;
        unsigned style;
        std::vector<std::string> arguments;
        int answer;
    };
    // For unknown questions the button set in the low bits decides: OK only (0) gives OK,
    // OK/Cancel (1) gives Cancel, Abort/Retry/Ignore (2) gives Ignore, Yes/No/Cancel (3) gives
    // Cancel, Yes/No (4) gives No, and Retry/Cancel (5) gives Cancel. /restart changes none of
    // these.
    const Case table[] = {
        {RestartQuestion, YesNoQuestion, {}, AnswerNo},
        {RestartQuestion, YesNoQuestion, {"/restart"}, AnswerYes},
        // Reporting changes nothing, so nothing can wait for a restart.
        {RestartQuestion, YesNoQuestion, {"/restart", "/report"}, AnswerNo},
        // Neither OK (restart now) nor Cancel (end now): go on.
        {FoundInMemoryQuestion, OkCancelInformation, {}, AnswerIgnore},
        {FoundInMemoryQuestion, OkCancelInformation, {"/restart"}, AnswerIgnore},
        {TerminateScanQuestion, YesNoQuestion, {}, AnswerNo},
        {TerminateScanQuestion, YesNoQuestion, {"/restart"}, AnswerNo},
        // Unknown questions get the answer that changes least.
        {"Something new?", 0, {}, AnswerOk},
        {"Something new?", 1, {"/restart"}, AnswerCancel},
        {"Something new?", 2, {}, AnswerIgnore},
        {"Something new?", 3, {}, AnswerCancel},
        {"Something new?", YesNoQuestion, {"/restart"}, AnswerNo},
        {"Something new?", 5, {}, AnswerCancel},
    };
    for (const Case& c : table)
        EXPECT_EQ(DecideQuestion(c.question, c.style, Options(c.arguments)), c.answer) << c.question;
}

// Only the exact whole text identifies a question: text missing the question mark, or empty text,
// gives Other.
TEST(Decisions, KnowTheQuestionsOnlyByTheirWholeText)
{
    EXPECT_EQ(IdentifyQuestion(RestartQuestion), Question::RestartNow);
    EXPECT_EQ(IdentifyQuestion(FoundInMemoryQuestion), Question::FoundInMemory);
    EXPECT_EQ(IdentifyQuestion(TerminateScanQuestion), Question::TerminateScan);
    EXPECT_EQ(IdentifyQuestion("Terminate the Scan now"), Question::Other);
    EXPECT_EQ(IdentifyQuestion(""), Question::Other);
}

TEST(ExitCode, FollowsWhatBecameOfTheInfectedFiles)
{
    struct Case {
        int infected, removed, scheduled;
        bool report;
        int code;
    };
    // No infected files always gives ExitNothingInfected. Report mode gives ExitAllRemoved even
    // when nothing was removed. When removed plus scheduled equals infected and some are
    // scheduled, the result is ExitRestartPending. Any file left over, as in 3 infected with 1
    // removed and 1 scheduled, gives ExitSomeLeft.
    const Case table[] = {
        {0, 0, 0, false, ExitNothingInfected},
        {0, 0, 0, true, ExitNothingInfected},
        {2, 2, 0, false, ExitAllRemoved},
        {2, 0, 0, true, ExitAllRemoved},
        {2, 1, 1, false, ExitRestartPending},
        {1, 0, 1, false, ExitRestartPending},
        {3, 1, 1, false, ExitSomeLeft},
        {1, 0, 0, false, ExitSomeLeft},
    };
    for (const Case& c : table) {
        ScanStatistics statistics;
        // FilesScanned is the same in every row, so it never decides the code here.
        statistics.FilesScanned = 10;
        statistics.FilesInfected = c.infected;
        statistics.FilesRemoved = c.removed;
        statistics.FilesScheduled = c.scheduled;
        EXPECT_EQ(ScanExitCode(statistics, c.report), c.code)
            << c.infected << " infected, " << c.removed << " removed, " << c.scheduled << " scheduled";
    }
}

TEST(ExitCode, MeaningsAreThoseOfTheUsage)
{
    const std::string usage = UsageText();
    // The loop assumes the exit codes are consecutive from ExitNothingInfected to
    // ExitBadArguments. Each must appear in the usage as two spaces, the number, two spaces and
    // its meaning.
    for (int code = ExitNothingInfected; code <= ExitBadArguments; ++code)
        EXPECT_NE(usage.find("  " + std::to_string(code) + "  " + ExitCodeMeaning(code, false)), std::string::npos)
            << code;
    // In report mode the meaning of ExitAllRemoved drops "and all removed", because nothing was
    // removed.
    EXPECT_EQ(ExitCodeMeaning(ExitAllRemoved, true), "infected files found");
}

} // namespace
