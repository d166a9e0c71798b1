// Data through a descriptor another program holds the other end of (a clipboard's pipe), on the
// event loop: written or read as the descriptor allows, never blocking, and given up on when the
// other side stops taking or sending it. Destroying a transfer ends it (its OnDone is not called)
// and closes its descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <keel/linux/EventLoop.h>

namespace keel {

// Writes Data to Fd (made non-blocking), then closes it. OnDone(true) once all is written;
// OnDone(false) when the reader closed its end or took nothing for Idle. OnDone may destroy the
// writer. Writing to a reader that has gone raises no SIGPIPE.
class TPipeWriter {
public:
    TPipeWriter(TEventLoop& Loop, int Fd, std::shared_ptr<const std::string> Data, TEventLoop::TClock::duration Idle,
                std::function<void(bool Complete)> OnDone);
    ~TPipeWriter();
    TPipeWriter(const TPipeWriter&) = delete;
    TPipeWriter& operator=(const TPipeWriter&) = delete;

private:
    void OnWritable();
    void Finish(bool Complete);

    TEventLoop& FLoop;
    int FFd;
    std::shared_ptr<const std::string> FData;
    std::size_t FOffset = 0;
    TEventLoop::TClock::duration FIdle;
    std::function<void(bool)> FOnDone;
    TEventLoop::TWatchId FWatch = 0;
    TEventLoop::TTimerId FTimer = 0;
};

// Reads Fd (made non-blocking) to its end, then closes it. OnDone(text) at the end of the data;
// OnDone(nothing) when the writer sent nothing for Idle, had not finished within Total, or sent
// more than MaxBytes (what came is dropped at once, not kept). OnDone may destroy the reader.
class TPipeReader {
public:
    TPipeReader(TEventLoop& Loop, int Fd, TEventLoop::TClock::duration Idle, TEventLoop::TClock::duration Total,
                std::size_t MaxBytes, std::function<void(std::optional<std::string>)> OnDone);
    ~TPipeReader();
    TPipeReader(const TPipeReader&) = delete;
    TPipeReader& operator=(const TPipeReader&) = delete;

private:
    void OnReadable();
    void ArmIdle();
    void Finish(std::optional<std::string> Data);

    TEventLoop& FLoop;
    int FFd;
    TEventLoop::TClock::duration FIdle;
    std::size_t FMaxBytes;
    std::string FData;
    std::function<void(std::optional<std::string>)> FOnDone;
    TEventLoop::TWatchId FWatch = 0;
    TEventLoop::TTimerId FIdleTimer = 0, FTotalTimer = 0;
};

}  // namespace keel
