#pragma once
// tidorcmd never waits for a person: each question the scan would put to the
// user is answered here, the same way every time.

#include <string>

#include "console/CommandLine.h"

// The button codes a question can be answered with, those of the system's
// message box.
enum : int {
    AnswerOk = 1,
    AnswerCancel = 2,
    AnswerIgnore = 5,
    AnswerYes = 6,
    AnswerNo = 7,
};

enum class Question {
    RestartNow,     // a removal waits for the restart: restart now?
    FoundInMemory,  // an infected program could not be ended: restart now?
    TerminateScan,  // stop the scan?
    Other,
};

Question IdentifyQuestion(const std::string& text);

// The answer to a question with these message-box style bits:
// - restart at the end: Yes only with /restart;
// - an infected program still runs on NT: Ignore, which neither the OK nor
//   the Cancel of that question gives: the scan goes on and the program's
//   file is removed at the restart (with /restart the computer restarts
//   once, at the end);
// - stop the scan: No;
// - any other question: the answer that changes least (No, Cancel, Ignore,
//   or OK when that is the only button).
int DecideQuestion(const std::string& text, unsigned style, const CommandLineOptions& options);
