/*
 * Runs one HTTP exchange per start on a worker thread and lets the owner poll its result, with
 * demo recording and playback layered on top. StartTransfer resets the object, splits the URL and
 * starts Worker, which connects through the socket factory, sends the request and feeds received
 * bytes to an HTTPResponseReader; body bytes go into mContent under mContentLock. Worker and owner
 * share the atomic flags and mResult: mExiting and mAborted ask the worker to stop, and it clears
 * mThreadRunning and mActive when done. UpdateStatus, on the owner's thread, writes each result
 * change into a recording demo or takes the matching record from a playing one.
 */
#include "framework/app/diagnostics/HTTPTransfer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "framework/app/common/Common.h"

namespace Vant {

namespace {

// A function-local static, so a factory set by SetSocketFactory stays in force for every later
// Worker in the process.
std::function<std::unique_ptr<plat::StreamSocket>()>& SocketFactory() {
    static std::function<std::unique_ptr<plat::StreamSocket>()> f = [] { return plat::NewStreamSocket(); };
    return f;
}

void Sleep20() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

}  // namespace

namespace {
// Process-wide id sequence; the first transfer gets 1.
std::atomic<int> gNextTransferId{1};
}

// Post-increment on the atomic, so two threads cannot draw the same id.
int HTTPTransfer::NextId() { return gNextTransferId++; }

void HTTPTransfer::SetNextTransferId(int id) { gNextTransferId = id; }

void HTTPTransfer::SetSocketFactory(std::function<std::unique_ptr<plat::StreamSocket>()> factory) {
    // An empty function restores the default factory instead of leaving nothing to call.
    SocketFactory() = factory ? std::move(factory) : [] { return plat::NewStreamSocket(); };
}

HTTPTransfer::HTTPTransfer() : mTransferId(NextId()) {}

HTTPTransfer::~HTTPTransfer() {
    // Both flags make the worker stop at its next check of mExiting and report RESULT_ABORTED; the
    // join then waits for it to return.
    mExiting = true;
    mAborted = true;
    if (mThread.joinable()) mThread.join();
}

std::string HTTPTransfer::GetContent() const {
    // While recording, the owner gets the content last recorded, not the worker's partial text.
    if (Recording()) return mShownContent;
    std::lock_guard<std::mutex> lock(mContentLock);
    return mContent;
}

void HTTPTransfer::AppendContent(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mContentLock);
    mContent.append(data, size);
}

void HTTPTransfer::Reset() {
    // Only a running worker is asked to stop, and it then finishes with RESULT_ABORTED.
    if (mThreadRunning) {
        mExiting = true;
        mAborted = true;
    }
    // Playback has no worker to wait for: the recorded result clears active
    // when it is due, and nothing else would.
    while (mActive && mThreadRunning) {
        // Status is polled while waiting, so each change of result is written to a recording demo.
        UpdateStatus();
        Sleep20();
    }
    if (mThread.joinable()) mThread.join();
    // One more poll after the join writes the worker's final result, such as RESULT_ABORTED,
    // before the fields are cleared.
    UpdateStatus();
    mActive = false;
    mResult = RESULT_NOT_STARTED;
    mLastRecordedResult = RESULT_NOT_STARTED;
    mShownResult = RESULT_NOT_STARTED;
    mShownContent.clear();
    // StartTransfer draws another id straight after this one, so each start advances the sequence
    // by two, in recording and playback alike.
    mTransferId = NextId();
    {
        std::lock_guard<std::mutex> lock(mContentLock);
        mContent.clear();
    }
    mURL.clear();
    mSendData.clear();
    mPath.clear();
    mExiting = false;
    mAborted = false;
}

void HTTPTransfer::ParseURL(const std::string& url) {
    mURL = url;
    mProtocol.clear();
    mPort = 80;
    std::string rest = url;
    const std::size_t slashes = url.find("//");
    if (slashes != std::string::npos) {
        mProtocol = slashes > 0 ? url.substr(0, slashes - 1) : std::string();
        rest = url.substr(slashes + 2);
    }
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        mHost = rest.substr(0, slash);
        mPath = rest.substr(slash);
    } else {
        mHost = rest;
        // Set by count: g++ 12 takes a copy of a literal here for an
        // overlapping one (-Wrestrict, a known false alarm).
        mPath.assign(1, '/');
    }
    // The port stays 80 unless a colon follows the host; atoi gives 0 for a non-numeric port.
    const std::size_t colon = mHost.find(':');
    if (colon != std::string::npos) {
        mPort = std::atoi(mHost.c_str() + colon + 1);
        mHost.resize(colon);
    }
}

void HTTPTransfer::StartTransfer(const std::string& url, const std::string& request) {
    Reset();
    mTransferId = NextId();
    ParseURL(url);
    mExiting = false;
    mAborted = false;
    mResult = RESULT_NOT_COMPLETED;
    mShownResult = RESULT_NOT_COMPLETED;
    mSendData = request;
    mActive = true;
    // In playback no worker is started; mActive stays true until UpdateStatus takes a recorded
    // result for this id.
    if (mDemo && mDemo->playing) return;
    // Set before the thread exists, so Reset and the destructor see the worker as running from the
    // start.
    mThreadRunning = true;
    mThread = std::thread([this] { Worker(); });
}

bool HTTPTransfer::WaitForSocket(plat::StreamSocket& socket, bool read, bool write) {
    // Polls in waits of 100 ms so a stop request is seen between them; a stop also returns true,
    // so callers check mExiting again.
    for (;;) {
        if (mExiting) return true;
        switch (socket.WaitFor(read, write, 100)) {
            case plat::StreamSocket::Wait::Ready: return true;
            case plat::StreamSocket::Wait::Error:
                mExiting = true;
                mResult = RESULT_SOCKET_ERROR;
                return false;
            case plat::StreamSocket::Wait::Timeout: break;
        }
    }
}

void HTTPTransfer::Worker() {
    // The factory may return null, which ends the transfer as a socket error without connecting.
    std::unique_ptr<plat::StreamSocket> socket = SocketFactory()();
    if (!socket) {
        mResult = RESULT_SOCKET_ERROR;
        mExiting = true;
    } else if (!mExiting) {
        switch (socket->Start(mHost, mPort)) {
            case plat::StreamSocket::Connect::NoSocket: mResult = RESULT_SOCKET_ERROR; mExiting = true; break;
            case plat::StreamSocket::Connect::NoHost: mResult = RESULT_INVALID_ADDR; mExiting = true; break;
            case plat::StreamSocket::Connect::Failed: mResult = RESULT_CONNECT_FAIL; mExiting = true; break;
            case plat::StreamSocket::Connect::Started:
                // A failed wait for the connection replaces the socket error set by WaitForSocket
                // with RESULT_CONNECT_FAIL.
                if (!WaitForSocket(*socket, false, true)) mResult = RESULT_CONNECT_FAIL;
                break;
        }
        // Send may take only part of the request; the sent prefix is erased and the rest goes
        // after the next writable wait. A send of 0 or less ends with RESULT_DISCONNECTED.
        while (!mExiting && !mSendData.empty()) {
            if (!WaitForSocket(*socket, false, true) || mExiting) break;
            const long n = socket->Send(mSendData.data(), mSendData.size());
            if (n <= 0) {
                mResult = RESULT_DISCONNECTED;
                mExiting = true;
                break;
            }
            mSendData.erase(0, std::size_t(n));
        }
        if (!mExiting) Receive(*socket);
        socket->Close();
    }
    // An abort overrides whatever result was reached; a transfer still marked not completed, such
    // as one whose reader ended on a complete body, becomes RESULT_DONE.
    if (mAborted) {
        mResult = RESULT_ABORTED;
        mExiting = true;
    } else if (mResult == RESULT_NOT_COMPLETED) {
        mResult = RESULT_DONE;
    }
    // mThreadRunning is cleared before mActive, so once mActive drops the worker has already
    // marked itself finished.
    mThreadRunning = false;
    mActive = false;
}

void HTTPTransfer::Receive(plat::StreamSocket& socket) {
    HTTPResponseReader reader;
    char chunk[256];
    // shown counts the reader's content already copied to mContent, so each pass appends only the
    // new tail.
    std::size_t shown = 0;
    while (!mExiting) {
        if (!WaitForSocket(socket, true, false) || mExiting) return;
        const long n = socket.Receive(chunk, sizeof chunk);
        // No data yet is not an end; the loop waits again.
        if (n == plat::StreamSocket::kNothingYet) continue;
        // more is false on a close (0), on a receive error (negative) or once the reader has
        // stopped.
        const bool more = n > 0 && reader.Feed(chunk, std::size_t(n));
        const std::string& content = reader.Content();
        if (content.size() > shown) {
            AppendContent(content.data() + shown, content.size() - shown);
            shown = content.size();
        }
        // An error or 404 seen by the reader ends the transfer at once.
        if (reader.Result() != RESULT_NOT_COMPLETED) {
            mResult = reader.Result();
            mExiting = true;
            return;
        }
        // A reader that stopped on a complete body still reports RESULT_NOT_COMPLETED here, which
        // Worker turns into RESULT_DONE; on a close, Finish judges what was read.
        if (!more) {
            const int result = n > 0 ? reader.Result() : reader.Finish();
            // A receive error is a socket failure, whatever was read.
            mResult = n < 0 ? RESULT_SOCKET_ERROR : result;
            return;
        }
    }
}

bool HTTPResponseReader::Feed(const char* data, std::size_t size) {
    // Once stopped, further bytes are ignored.
    if (mStopped) return false;
    mReceived.append(data, size);
    // Runs Step until it needs more bytes or the response is over, so one Feed can consume headers
    // and body together.
    while (!mStopped && Step()) {
    }
    return !mStopped;
}

int HTTPResponseReader::Finish() const {
    if (mResult != HTTPTransfer::RESULT_NOT_COMPLETED) return mResult;
    if (mComplete) return HTTPTransfer::RESULT_DONE;
    // Without a length or chunks the close ends the body; anything else that
    // stops early is incomplete.
    if (mHeadersDone && mSawStatus && !mChunked && mContentLength < 0) return HTTPTransfer::RESULT_DONE;
    // With Content-Length: 10 and a close after 6 bytes, mComplete is false and mContentLength is
    // 4, so the result is a socket error.
    return HTTPTransfer::RESULT_SOCKET_ERROR;
}

// One piece of progress over the received bytes; false when more must arrive.
bool HTTPResponseReader::Step() {
    // Header lines are taken one CRLF-terminated line at a time; a partial line waits for more
    // bytes.
    if (!mHeadersDone) {
        const std::size_t end = mReceived.find("\r\n");
        if (end == std::string::npos) return false;
        const std::string line = mReceived.substr(0, end);
        mReceived.erase(0, end + 2);
        // In "HTTP/1.1 200 OK" the code is the three characters at offset 9, so a status line
        // needs at least 12; only 200 lets the body be read.
        if (StartsWith(line, "HTTP/1.")) {
            if (line.size() < 12) {
                mResult = HTTPTransfer::RESULT_SOCKET_ERROR;
                mStopped = true;
                return false;
            }
            mSawStatus = true;
            const std::string code = line.substr(9, 3);
            if (code == "404") {
                mResult = HTTPTransfer::RESULT_NOT_FOUND;
                mStopped = true;
            } else if (code != "200") {
                mResult = HTTPTransfer::RESULT_HTTP_ERROR;
                mStopped = true;
            }
        } else if (StartsWith(line, "Transfer-Encoding: ")) {
            // Header names match only with this exact case and one space, and other headers are
            // skipped; any encoding other than identity is treated as chunked.
            if (line.substr(19) != "identity") mChunked = true;
        } else if (StartsWith(line, "Content-Length: ")) {
            mContentLength = std::atol(line.c_str() + 16);
        } else if (line.empty()) {
            if (!mSawStatus) {
                mResult = HTTPTransfer::RESULT_SOCKET_ERROR;
                mStopped = true;
                return false;
            }
            mHeadersDone = true;
            // A length of 0 without chunks completes the body at once.
            if (!mChunked && mContentLength == 0) {
                mComplete = true;
                mStopped = true;
            }
        }
        return true;
    }
    if (!mChunked) {
        if (mReceived.empty()) return false;
        // With a length, at most that many bytes are taken and the rest stays in mReceived;
        // without one, everything is body until the connection closes.
        if (mContentLength > 0) {
            const std::size_t take = std::min<std::size_t>(mReceived.size(), std::size_t(mContentLength));
            mContent.append(mReceived, 0, take);
            mReceived.erase(0, take);
            mContentLength -= long(take);
            if (mContentLength == 0) {
                mComplete = true;
                mStopped = true;
            }
        } else {
            mContent += mReceived;
            mReceived.clear();
        }
        return true;
    }
    // Each chunk's data is followed by a CRLF, dropped here before the next size line.
    if (mChunkTrailer) {
        if (mReceived.size() < 2) return false;
        mReceived.erase(0, 2);
        mChunkTrailer = false;
        return true;
    }
    if (mChunkLeft < 0) {
        const std::size_t end = mReceived.find("\r\n");
        if (end == std::string::npos) return false;
        const std::string line = TrimWhitespace(mReceived.substr(0, end));
        mReceived.erase(0, end + 2);
        unsigned size = 0;
        // Size lines that are empty, longer than 7 characters or rejected by ParseHex end the body
        // as an error; a size of 0 marks the last chunk.
        if (line.empty() || line.size() > 7 || !ParseHex(line, &size) || size == 0) {
            // The last chunk, or a size line that does not parse: the body
            // ends here.
            mComplete = size == 0 && !line.empty() && line.size() <= 7 && ParseHex(line, &size);
            if (!mComplete) mResult = HTTPTransfer::RESULT_SOCKET_ERROR;
            mStopped = true;
            return false;
        }
        mChunkLeft = long(size);
        return true;
    }
    if (mReceived.empty()) return false;
    // Chunk data is taken up to what the chunk has left; a chunk split across reads continues on
    // the next Step.
    const std::size_t take = std::min<std::size_t>(mReceived.size(), std::size_t(mChunkLeft));
    mContent.append(mReceived, 0, take);
    mReceived.erase(0, take);
    mChunkLeft -= long(take);
    if (mChunkLeft == 0) {
        mChunkLeft = -1;
        mChunkTrailer = true;
    }
    return true;
}

void HTTPTransfer::UpdateStatus() {
    // Without a demo channel nothing is recorded or replayed, and the getters read the worker's
    // fields directly.
    if (!mDemo) return;
    if (mDemo->playing) {
        DemoReader* r = mDemo->reader;
        // Only a pending DEMO_HTTP_RESULT due at this update is considered; any other pending
        // record is left for its own reader.
        if (!r || mDemo->pastEnd || !r->ReadRecordHeader(mDemo->updateNum) || r->PendingCode() != DEMO_HTTP_RESULT)
            return;
        Buffer* b = mDemo->buffer;
        const int pos = b->GetReadBitPos();
        // The id is peeked and the read position restored on a mismatch, so the record stays
        // pending for the transfer it belongs to.
        if (b->ReadLong() != mTransferId) {
            b->mReadBitPos = pos;
            return;
        }
        const int result = b->ReadByte();
        const std::string content = b->ReadString();
        r->TakeRecord();
        {
            std::lock_guard<std::mutex> lock(mContentLock);
            mContent = content;
        }
        mResult = result;
        mLastRecordedResult = result;
        // RESULT_NOT_COMPLETED keeps the transfer active; any other result ends it, as in a live
        // run.
        if (result != RESULT_NOT_COMPLETED) mActive = false;
        return;
    }
    if (mDemo->recording && mDemo->writer) {
        // One read of the worker's result: what is recorded is what the
        // owner is shown, however the worker moves on meanwhile.
        const int result = mResult;
        // Only changes are written, so polling every update adds no records while nothing happens.
        if (result == mLastRecordedResult) return;
        std::string content;
        // Content is recorded only with a result other than RESULT_NOT_COMPLETED; a not-completed
        // record carries an empty string.
        if (result != RESULT_NOT_COMPLETED) {
            std::lock_guard<std::mutex> lock(mContentLock);
            content = mContent;
        }
        // The same layout read back above and skipped by DemoReader::SkipPayload: id, result byte,
        // content.
        mDemo->writer->BeginRecord(mDemo->updateNum, DEMO_HTTP_RESULT);
        mDemo->buffer->WriteLong(mTransferId);
        mDemo->buffer->WriteByte(uint8_t(result));
        mDemo->buffer->WriteString(content);
        mLastRecordedResult = result;
        mShownResult = result;
        mShownContent = std::move(content);
    }
}

}  // namespace Vant
