#pragma once
// One WebDAV operation of one session: its type and parameters, the caller's callbacks, its state
// and its completion code. The caller runs it once; a service thread completes it exactly once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zt::webdav
{

class Session;

enum DavRequestType : int32_t
{
    DAV_REQTYPE_NOT_SET = 0,
    DAV_REQTYPE_IS_DAV_RESOURCE,
    DAV_REQTYPE_LIST_DIR_RESOURCE,
    DAV_REQTYPE_LIST_DIR_TEXT,
    DAV_REQTYPE_GET_INFO,
    DAV_REQTYPE_CREATE_DIR,
    DAV_REQTYPE_UPLOAD_FILE,
    DAV_REQTYPE_UPLOAD_DATA,
    DAV_REQTYPE_DOWNLOAD_FILE,
    DAV_REQTYPE_DOWNLOAD_DATA,
    DAV_REQTYPE_COPY,
    DAV_REQTYPE_MOVE,
    DAV_REQTYPE_DELETE,
};

enum DavRequestState : int32_t
{
    DAV_REQSTATE_INITIALIZED = 0,
    DAV_REQSTATE_QUEUED,
    DAV_REQSTATE_IN_PROGRESS,
    DAV_REQSTATE_ABORTING,
    DAV_REQSTATE_COMPLETE,
};

const char* RequestTypeName(int32_t type);
const char* RequestStateName(int32_t state);

// Completion codes besides the statuses of DavStatus.h.
inline constexpr int32_t kDavAborted = 363508;
inline constexpr int32_t kDavTimedOut = 56;
inline constexpr int32_t kDavOutOfMemory = 2;

// Callbacks get the request's handle and type first and the caller's user data last.
using CompletionCallback = void (*)(uint32_t request, int32_t type, int32_t code, void* userData);
using CompletionWithDataCallback = void (*)(uint32_t request, int32_t type, int32_t code, const void* data,
                                            uint32_t count, void* userData);
using ProgressCallback = void (*)(uint32_t request, int32_t type, uint32_t completed, uint32_t total,
                                  int32_t statusCode, void* userData);
// Fills the buffer with the next bytes of an upload: the count written, 0 at the end.
using UploadDataCallback = uint32_t (*)(uint32_t request, int32_t type, void* buffer, uint32_t length,
                                        void* userData);
// Takes a downloaded body; the result goes back to the service thread.
using DownloadDataCallback = int32_t (*)(uint32_t request, int32_t type, const void* data, uint32_t length,
                                         void* userData);

// The caller's ways back, any of them null.
struct RequestCallbacks
{
    ProgressCallback progress = nullptr;
    CompletionCallback completion = nullptr;
    CompletionWithDataCallback completionWithData = nullptr;
    UploadDataCallback upload = nullptr;
    DownloadDataCallback download = nullptr;
};

// Parameters of one run, as the processor reads them.
struct RequestParameters
{
    int32_t type = DAV_REQTYPE_NOT_SET;
    std::string first;   // the remote path, or a copy's source
    std::string second;  // the local path, or a copy's destination
    bool overwrite = false;
    bool withData = false;  // completion carries data: listings and information
    // An upload from memory: the caller's bytes, which live until the request completes. Without
    // them the bytes come from the upload callback.
    const void* data = nullptr;
    int64_t dataLength = 0;
};

// Whether a request of the type completes with data (listings and information).
bool CompletesWithData(int32_t type);

class Request
{
public:
    // Request handles count up from 1001 for the life of the process and are never reused.
    static constexpr uint32_t kFirstHandle = 1001;

    explicit Request(const Session& session);

    uint32_t GetHandle() const { return m_handle; }
    uint32_t GetSessionHandle() const { return m_sessionHandle; }
    int32_t GetRequestType() const;
    DavRequestState GetState() const;
    int32_t CompletionCode() const;
    // Milliseconds from a service thread's decision on the last run to its completion; 0 before.
    uint32_t DurationOfLastRun() const;

    // Deadlines are 64-bit milliseconds from creation; -1 (none) when the session has no time-out.
    bool ShouldTimeOut() const;
    int64_t GetTimeoutMSecs() const;

    bool IsAbortRequested() const { return m_abortRequested.load(); }
    void Abort();

    void SetCallback_Completion(CompletionCallback callback);
    void SetCallback_CompletionWithData(CompletionWithDataCallback callback);
    void SetCallback_Progress(ProgressCallback callback);
    void SetCallback_UploadData(UploadDataCallback callback);
    void SetCallback_DownloadData(DownloadDataCallback callback);
    void ClearAllCallbacks();

    // 0 with the last progress reported, or -1 (the outputs untouched) before any.
    int32_t CurrentProgress(uint32_t* completed, uint32_t* total) const;
    // Hands the request to `queue` (which marks it queued, or refuses when it is stopping): 0; -1
    // when it has run before; -2 when refused, the request then being complete with -124004 so that
    // nobody waits for it for ever.
    using Queue = bool (*)(const std::shared_ptr<Request>& request, void* context);
    int32_t RunRequest(const std::shared_ptr<Request>& self, void* userData, RequestParameters parameters,
                       Queue queue, void* queueContext);

    // Service side.
    void SetState(DavRequestState state);
    RequestParameters SvcGetParameters() const;
    // 0, or -1 when an abort has been asked for (the transfer stops).
    int32_t SvcReportProgress(uint32_t completed, uint32_t total, int32_t statusCode);
    // Completes the request, recording how long its run took, and calls the caller's callback,
    // under the request's lock.
    void SvcReportCompletion(int32_t code, uint32_t durationMs, const void* data, uint32_t count);
    // The upload callback's byte count; 0 without one.
    uint32_t SvcGetNextBufferToUpload(void* buffer, uint32_t length);
    bool SvcHasUploadCallback() const;
    // The download callback's result; 0 without one.
    int32_t SvcDeliverNextBufferOfDownload(const void* data, uint32_t length);

private:
    const uint32_t m_handle;
    const uint32_t m_sessionHandle;
    const uint64_t m_startMs;
    const int32_t m_timeoutMs;

    // Recursive: a callback may ask its own request for its state.
    mutable std::recursive_mutex m_lock;
    uint32_t m_durationOfLastRun = 0;
    DavRequestState m_state = DAV_REQSTATE_INITIALIZED;
    int32_t m_completionCode;
    RequestParameters m_parameters;
    void* m_userData = nullptr;
    CompletionCallback m_completion = nullptr;
    CompletionWithDataCallback m_completionWithData = nullptr;
    ProgressCallback m_progress = nullptr;
    UploadDataCallback m_upload = nullptr;
    DownloadDataCallback m_download = nullptr;
    bool m_progressKnown = false;
    uint32_t m_progressCompleted = 0;
    uint32_t m_progressTotal = 0;
    std::atomic<bool> m_abortRequested{false};
};

}  // namespace zt::webdav
