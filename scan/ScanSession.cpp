/*
 * Indexes the signature table's lengths on demand, and hands status and result text to the main
 * window through synchronous messages.
 */
#include "scan/ScanSession.h"

bool ScanSession::TableAcceptsLength(uint64_t fileLength)
{
    // The index is rebuilt only when Table points to another array.
    if (!tableSizes_ || tableSizesOf_ != Table) {
        tableSizes_.emplace(Table);
        tableSizesOf_ = Table;
    }
    return tableSizes_->Accepts(fileLength);
}

void SendStatusText(ScanSession& session)
{
    SendMessageA(session.MainWindowHandle, UpdateStatusLine, 0, 0);
}

void SendResultLine(ScanSession& session, const std::string& line)
{
    // ResultLine must be set before the send, because the window reads it during the synchronous
    // call.
    session.ResultLine = line;
    SendMessageA(session.MainWindowHandle, AppendResultLine, 0, 0);
}

int PlainMessageBox(const std::string& text, const std::string& title, UINT style)
{
    return MessageBoxA(nullptr, text.c_str(), title.c_str(), style);
}
