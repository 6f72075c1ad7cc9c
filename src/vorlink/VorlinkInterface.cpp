/*
 * Adapts the streaming client to the TrackingSource interface. The constructor creates the lock,
 * the bounded frame queue that uses it, and the client, then registers DataHandler, which copies
 * each arriving frame into the queue on the receiving thread. Init, Uninit and the destructor all
 * remove that handler before disconnecting, and Init sets it again only after a successful
 * connect. The server queries fall back to fixed defaults. Log lines go to an optional file, and
 * logging_ lets the hot path skip formatting while none is open.
 */
#include "vorlink/VorlinkInterface.h"

#include <cstdarg>
#include <ctime>
#include <new>

#include "vorlink/VorlinkMessages.h"

namespace {

// Words for levels 1 to 4, the VorlinkLogLevel values; any other level prints as Unknown.
const char* LevelWord(int level) {
    switch (level) {
        case 1:
            return "Debug";
        case 2:
            return "Info";
        case 3:
            return "Warning";
        case 4:
            return "Error";
        default:
            return "Unknown";
    }
}

}  // namespace

// Members initialize in declaration order, so queueLock_ exists before the queue is handed its
// address.
VorlinkInterface::VorlinkInterface(int unicast, const ClientCoreTimings& timings)
    : queueLock_(true, nullptr),
      frameQueue_(new FrameQueue(kQueueCapacity, true, &queueLock_)),
      client_(new VorlinkClient(unicast, timings)) {
    // The client library's messages are not shown anywhere. No handler at all rather than one
    // that throws them away: the client then skips formatting them, which matters on the
    // receiving thread, where every datagram of another server on the group makes a line.
    VorlinkClient::SetLogHandler(nullptr);
    client_->SetDataHandler(&VorlinkInterface::DataHandler, this);
}

VorlinkInterface::~VorlinkInterface() {
    // Removed first: once SetDataHandler returns no DataHandler call is running, so nothing pushes
    // into the queue torn down below.
    client_->SetDataHandler(nullptr, nullptr);
    if (initialized_) {
        client_->Disconnect();
        initialized_ = false;
        Log(kVorlinkLogInfo, "Vorlink Uninitialized");
    }
    {
        // Closing under logMutex_ keeps a concurrent Log from writing to a closed file.
        std::lock_guard<std::mutex> lock(logMutex_);
        if (logFile_ != nullptr) {
            std::fclose(logFile_);
            logFile_ = nullptr;
        }
        logging_ = false;
    }
    frameQueue_->Clear();
    // The handler is already off, so destroying the queue before the client leaves no path into
    // it.
    frameQueue_.reset();
    client_.reset();
}

bool VorlinkInterface::Init(const char* localAddress, const char* serverAddress,
                            HostInfo* hostInfo) {
    // Delivery stays off while ConnectTo may swap the client's core; a failed connect returns with
    // it still off.
    client_->SetDataHandler(nullptr, nullptr);
    if (initialized_) {
        client_->Disconnect();
        initialized_ = false;
        Log(kVorlinkLogInfo, "Vorlink Uninitialized");
    }
    // Ports of 0 select the default command and data ports.
    VorlinkErrorCode result = client_->ConnectTo(localAddress, serverAddress, 0, 0);
    if (result != VorlinkErrorCode::Ok) {
        // UnrecognizedRequest and InvalidState fall through to the unknown-error line.
        switch (result) {
            case VorlinkErrorCode::Internal:
                Log(kVorlinkLogError, "VorlinkInterface: internal error.");
                break;
            case VorlinkErrorCode::External:
                Log(kVorlinkLogError, "VorlinkInterface: external error.");
                break;
            case VorlinkErrorCode::Network:
                Log(kVorlinkLogError, "VorlinkInterface: network error.");
                break;
            default:
                Log(kVorlinkLogError, "VorlinkInterface: unknown error.");
                break;
        }
        return false;
    }
    initialized_ = true;
    if (hostInfo != nullptr) {
        *hostInfo = HostInfo();
        client_->GetHostInfo(hostInfo);
        const uint8_t* v = hostInfo->hostVersion;
        const uint8_t* ip = hostInfo->hostIP;
        const uint8_t* p = hostInfo->protocolVersion;
        Log(kVorlinkLogInfo, "Vorlink Initialized.");
        LogFormat(kVorlinkLogInfo, "Host Application : %s", hostInfo->hostApp);
        LogFormat(kVorlinkLogInfo, "Host Application Version : %d.%d.%d.%d", v[0], v[1], v[2],
                  v[3]);
        LogFormat(kVorlinkLogInfo, "Host Application IP Address : %d.%d.%d.%d", ip[0], ip[1], ip[2],
                  ip[3]);
        LogFormat(kVorlinkLogInfo, "Host Application Vorlink Version : %d.%d.%d.%d", p[0], p[1],
                  p[2], p[3]);
    }
    client_->SetDataHandler(&VorlinkInterface::DataHandler, this);
    // Always true at this point.
    return initialized_;
}

void VorlinkInterface::Uninit() {
    client_->SetDataHandler(nullptr, nullptr);
    if (initialized_) {
        client_->Disconnect();
        initialized_ = false;
        Log(kVorlinkLogInfo, "Vorlink Uninitialized");
    }
}

bool VorlinkInterface::IsConnected() {
    if (!initialized_) {
        return false;
    }
    HostInfo info;
    // Each call asks the client afresh; nothing is cached here beyond initialized_.
    client_->GetHostInfo(&info);
    return info.hostPresent;
}

int32_t VorlinkInterface::GetDataDescriptions(DataDescriptions** descriptions) {
    if (!initialized_) {
        if (descriptions != nullptr) {
            *descriptions = nullptr;
        }
        return 0;
    }
    return client_->RequestDataDescriptions(descriptions);
}

namespace {

// The answer is read only when it holds a whole float32; a shorter one counts as unanswered.
bool RequestFloat(VorlinkClient& client, const char* text, double* value) {
    void* response = nullptr;
    int length = 0;
    if (client.SendRequest(text, &response, &length) != VorlinkErrorCode::Ok) {
        return false;
    }
    float answer = 0.0f;
    // A 3-byte answer, for one, fails here and leaves *value untouched.
    if (!ReadFloatAnswer(static_cast<const uint8_t*>(response), length, &answer)) {
        return false;
    }
    *value = static_cast<double>(answer);
    return true;
}

}  // namespace

double VorlinkInterface::RequestFrameRate(bool* answered) {
    bool ok = false;
    // Reset before asking because RequestFloat writes only on success. An unanswered request
    // therefore returns the default and replaces any earlier answer.
    frameRate_ = kDefaultFrameRate;
    if (initialized_) {
        ok = RequestFloat(*client_, "FrameRate", &frameRate_);
    }
    if (answered != nullptr) {
        *answered = ok;
    }
    return frameRate_;
}

double VorlinkInterface::RequestUnitsToMillimeters(bool* answered) {
    bool ok = false;
    // Same pattern as the frame rate: the default is stored first and is overwritten only by a
    // whole float answer.
    unitsToMillimeters_ = kDefaultUnitsToMillimeters;
    if (initialized_) {
        ok = RequestFloat(*client_, "UnitsToMillimeters", &unitsToMillimeters_);
    }
    if (answered != nullptr) {
        *answered = ok;
    }
    return unitsToMillimeters_;
}

void VorlinkInterface::Log(int level, const char* text) {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (logFile_ == nullptr) {
        return;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::time_t now = std::time(nullptr);
    std::tm local;
    // If the conversion fails, the line carries 00:00:00 rather than being dropped.
    if (localtime_r(&now, &local) != nullptr) {
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    std::fprintf(logFile_, "[%02d:%02d:%02d] <%s> %s\n", hour, minute, second, LevelWord(level),
                 text != nullptr ? text : "");
    // Flushed per line so each line is in the file before Log returns.
    std::fflush(logFile_);
}

bool VorlinkInterface::OpenLogFile(const char* path) {
    std::lock_guard<std::mutex> lock(logMutex_);
    if (logFile_ != nullptr) {
        std::fclose(logFile_);
    }
    // The file is opened for appending. A null path or a failed fopen leaves no file open and
    // logging_ false.
    logFile_ = path != nullptr ? std::fopen(path, "a") : nullptr;
    logging_ = logFile_ != nullptr;
    return logFile_ != nullptr;
}

void VorlinkInterface::LogFormat(int level, const char* format, ...) {
    if (!logging_) {
        return;  // nothing to write to: skip the formatting
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    // Output longer than 1,023 characters is cut; Log then adds the timestamp and level.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log(level, text);
}

// Runs for every datagram at the stream's rate, so without a log file it does nothing but the
// push: the frame goes into the queue straight from the client's buffer, and the lines (and the
// look at the queue's head that one of them reports) are skipped.
void VorlinkInterface::DataHandler(MocapFrameOfData* frame, void* user) {
    VorlinkInterface* self = static_cast<VorlinkInterface*>(user);
    if (self == nullptr || frame == nullptr) {
        return;
    }
    // Read once so the before and after lines of one frame agree even if OpenLogFile runs
    // meanwhile.
    const bool logging = self->logging_;
    if (logging) {
        self->LogFormat(kVorlinkLogInfo,
                        "[Vorlink Data Handler] Received Frame:%d\tRigid Bodies:%d",
                        frame->frameNumber, frame->rigidBodyCount);
    }
    // Push is the only work done when not logging; added is false when the queue does not take the
    // frame.
    const bool added = self->frameQueue_->Push(*frame);
    if (!logging) {
        return;
    }
    if (added) {
        const RigidBodyData& body = frame->rigidBodies[0];
        self->LogFormat(kVorlinkLogInfo,
                        "[Vorlink Data Handler] Frame Added to Queue "
                        "[X:%3.4f,Y:%3.4f,Z:%3.4f,XROT:%3.4f,YROT%3.4f,ZROT:%3.4f",
                        body.x, body.y, body.z, body.qx, body.qy, body.qz);
    } else {
        self->Log(kVorlinkLogInfo, "Error Adding Frame");
    }
    if (self->frameQueue_->Count() > 0) {
        self->Log(kVorlinkLogInfo, "[Vorlink Data Handler] Peek Next");
    }
}
