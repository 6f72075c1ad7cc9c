#include "capture/MayaMocapServer.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "capture/CapEndpoint.h"
#include "capture/CapTcpStream.h"
#include "platform/net/SocketError.h"
#include "platform/net/ThreadControl.h"

namespace {

constexpr double kMinRecordRate = 1.0;
constexpr double kMaxRecordRate = 100.0;
constexpr char kVersionText[] = "1.0";
constexpr char kDescription[] = "Halcyra capture server - v1.0";
constexpr char kDummyFrameReport[] = "[MayaMocapServer] Sending dummy frame.";

int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A set-up or connection failure: the line as prefix and the C library's text of errno after it.
void ReportLocally(const char* line, int error) {
    errno = error;
    CapLog(nullptr, CAP_SEV_FATAL, line, nullptr);
}

}  // namespace

CaptureServerState& CaptureServerState::process() {
    static CaptureServerState state;
    return state;
}

void CaptureServerState::startOver() {
    receiver.StartOver();
    channels = CapChannelTable();
    poseChannels = PoseChannels();
    previousDataRequest = 0;
}

std::chrono::microseconds CapRecordPeriod(double clampedRate) {
    // The host paces its samples by this period, worked out in single precision; in double the
    // 100 Hz period would come out one microsecond short (9999).
    const float period = static_cast<float>(1.0 / clampedRate);
    const int32_t seconds = static_cast<int32_t>(period);
    const float remainder = period - static_cast<float>(seconds);
    const float micros = remainder * 1000000.0f;
    return std::chrono::seconds(seconds) + std::chrono::microseconds(static_cast<int32_t>(micros));
}

MayaMocapServer::MayaMocapServer(CaptureSession& session, const CaptureServerNames& names,
                                 CaptureServerState& state, MayaMocapServerOptions options)
    : session_(session), names_(names), state_(state), options_(std::move(options)) {}

int MayaMocapServer::run() {
    orra::platform::SetCurrentThreadName("MayaMocapServer");
    // Nothing may leave a thread body: an escaped exception would end the whole host.
    try {
        return serveOneClient();
    } catch (const std::exception& e) {
        CapWriteLocalLine(CAP_SEV_FATAL, e.what());
    } catch (...) {
        CapWriteLocalLine(CAP_SEV_FATAL, "[MayaMocapServer] unknown exception");
    }
    return 1;
}

int MayaMocapServer::serveOneClient() {
    const char* serverName = names_.serverName;
    orra::platform::TcpSocket client;
    CapAcceptControl control;
    control.stopRequested = [this] { return session_.stopRequested(); };
    control.waitStep = options_.acceptStep;
    control.onListening = options_.onListening;
    control.sendTimeout = options_.sendTimeout;
    const int accepted = CapAcceptClient(serverName, &client, control);
    if (accepted == kCapAcceptStopped) {
        return 0;
    }
    if (accepted != 0) {
        const int error = errno;
        const orra::platform::SocketError socketError = orra::platform::LastSocketError();
        char detail[160];
        std::snprintf(detail, sizeof detail, "Socket error %d: %s", socketError.code,
                      orra::platform::WsaErrorName(socketError.code));
        char line[700];
        std::snprintf(line, sizeof line,
                      "[MayaMocapServer] Error setting up server socket for %s : %s", serverName,
                      detail);
        ReportLocally(line, error);
        return 1;
    }

    int result = -1;
    CapTcpStream stream(client);
    try {
        result = handleClient(stream);
    } catch (const std::exception& e) {
        CapWriteLocalLine(CAP_SEV_FATAL, e.what());
    } catch (...) {
        CapWriteLocalLine(CAP_SEV_FATAL, "[MayaMocapServer] unknown exception");
    }
    if (result < 0) {
        const int error = errno;
        char line[96];
        std::snprintf(line, sizeof line, "[MayaMocapServer] Error in handle client %d", result);
        ReportLocally(line, error);
    }
    client.Close();
    return 0;
}

int MayaMocapServer::handleClient(CapSocket& socket) {
    const char* name = names_.serverName;
    auto report = [&](int severity, const char* text) { CapLog(&socket, severity, name, text); };
    const std::function<bool()> stopRequested = [this] { return session_.stopRequested(); };
    std::chrono::microseconds period = options_.idlePeriod;
    RecordClock clock;

    while (!session_.stopRequested()) {
        const int ready = socket.WaitReadable(clock.recording ? clock.untilNext() : period);
        if (ready < 0) {
            report(CAP_SEV_FATAL, "[MayaMocapServer] select failed");
            return -1;
        }
        if (ready == 0) {
            report(CAP_SEV_INFO, "[MayaMocapServer] timeout on socket.");
        }
        // Before the command: a sample that came due as the stop arrived belongs to the take,
        // and a client that keeps the socket busy must not hold the samples up.
        if (clock.recording && clock.due()) {
            recordDueSamples(socket, &clock);
        }
        if (ready == 0) {
            continue;
        }

        bool interrupted = false;
        const int32_t command = state_.receiver.GetCommand(socket, stopRequested,
                                                           std::chrono::seconds(1), &interrupted);
        if (interrupted) {
            return 0;
        }
        int result = 0;
        switch (command) {
            case CAP_ERROR:
                report(CAP_SEV_INFO, "[MayaMocapServer] CAP_ERROR received.");
                return -1;
            case CAP_CMD_HELLO: {
                char first[kCapHelloTextBytes + 1];
                char second[kCapHelloTextBytes + 1];
                state_.receiver.ReadHello(first, second);
                result = CapSendHelloReply(socket);
                break;
            }
            case CAP_CMD_VERSION: {
                int32_t version = 0;
                result = state_.receiver.ReadVersion(&version);
                if (result == 0) {
                    result = CapCheckVersion(socket, version, name);
                }
                break;
            }
            case CAP_CMD_INFO:
                result = CapSendInfo(socket, name, kVersionText, kDescription);
                break;
            case CAP_CMD_CHANNELS:
                state_.poseChannels.createPoseChannels(state_.channels, &socket);
                result = CapSendChannelInfo(socket, state_.channels, CapChannelInfoRates{});
                break;
            case CAP_CMD_DATA:
                // A failed data reply is reported where it happens.
                handleDataRequest(socket);
                break;
            case CAP_CMD_START_RECORD:
                result = handleStartRecord(socket, &period, &clock);
                break;
            case CAP_CMD_STOP_RECORD:
                result = CapStopRecord(socket, state_.channels);
                period = options_.idlePeriod;
                clock.recording = false;
                break;
            case CAP_QUIT:
                report(CAP_SEV_INFO, "[MayaMocapServer] CAP_QUIT received.");
                return 0;
            default:
                report(CAP_SEV_ERROR, "[MayaMocapServer] Unknown server command.");
                break;
        }
        if (result < 0) {
            // The client decides whether a failed command ends the connection.
            report(CAP_SEV_ERROR,
                   "[MayaMocapServer] Error ocurred - exiting Error: CapData call failed.");
        }
    }
    return 0;
}

void MayaMocapServer::handleDataRequest(CapSocket& socket) {
    const char* name = names_.serverName;
    if (session_.timingEnabled()) {
        const double milliseconds =
            static_cast<double>(SteadyNanoseconds() - state_.previousDataRequest) / 1e9 * 1000.0;
        char text[96];
        std::snprintf(text, sizeof text, "[CAP_CMD_DATA][msecs since last CapData(): %3.2f]",
                      milliseconds);
        CapLog(&socket, CAP_SEV_INFO, name, text);
    }
    if (state_.production.run(session_, state_.channels, state_.poseChannels, &socket, name) == 0) {
        if (CapData(socket, state_.channels) != 0) {
            CapLog(&socket, CAP_SEV_INFO, name, "[MayaMocapServer] Error: CapData call failed.");
        }
    } else {
        state_.poseChannels.storeAgain(state_.channels, session_.appliedPose());
        // The report and the reply behind it leave in one send: whenever the host asks faster
        // than the stream runs this is the answer, and two segments would wake the client twice.
        const int result = CapDataAfterReport(socket, state_.channels, name, kDummyFrameReport);
        if (result != 0) {
            CapLog(&socket, CAP_SEV_INFO, name,
                   "[MayaMocapServer] Error: CapData Dummy call failed.");
        }
    }
    state_.previousDataRequest = SteadyNanoseconds();
}

int MayaMocapServer::handleStartRecord(CapSocket& socket, std::chrono::microseconds* period,
                                       RecordClock* clock) {
    double rate = 0.0;
    int32_t bufferBytes = 0;
    if (state_.receiver.ReadStartRecord(&rate, &bufferBytes) != 0) {
        return -1;
    }
    rate = rate < kMinRecordRate ? kMinRecordRate : rate > kMaxRecordRate ? kMaxRecordRate : rate;
    // The new period holds even when recording cannot start.
    *period = CapRecordPeriod(rate);
    if (CapStartRecord(state_.channels, bufferBytes) != 0) {
        return -1;
    }
    session_.takeStarted(rate);
    // Sample 0 belongs to the moment recording starts: it is taken before the client hears of
    // the start, so nothing the client does after the reply can reach it.
    clock->recording = true;
    clock->period = *period;
    clock->next = RecordClock::Clock::now();
    recordDueSamples(socket, clock);
    return CapSendStartRecordReply(socket, rate);
}

void MayaMocapServer::recordDueSamples(CapSocket& socket, RecordClock* clock) {
    state_.production.run(session_, state_.channels, state_.poseChannels, &socket,
                          names_.serverName);
    // Periods the thread missed (a stall, a long reply) get the current values, so the take
    // keeps its length. The take keeps the measured pose, never one predicted ahead of it.
    PoseChannels& poseChannels = state_.poseChannels;
    poseChannels.recordMeasured(state_.channels);
    const RecordClock::Clock::time_point now = RecordClock::Clock::now();
    while (clock->next <= now) {
        if (CapRecordSample(state_.channels) != 0) {
            // Full: later samples would be dropped anyway.
            clock->next = now + clock->period;
            break;
        }
        session_.takeSampled(poseChannels.measured());
        clock->next += clock->period;
    }
    poseChannels.storeLive(state_.channels);
}

std::chrono::microseconds RecordClock::untilNext() const {
    const Clock::duration left = next - Clock::now();
    if (left <= Clock::duration::zero()) {
        return std::chrono::microseconds(0);
    }
    // Rounded up, so the wait never ends just before the sample is due.
    return std::chrono::ceil<std::chrono::microseconds>(left);
}
