#pragma once

// The tracking client's one process-wide log channel. Every part of the client reports
// (level, text) pairs through LogMessage; the registered handler decides where they go.

enum VorlinkLogLevel : int {
    kVorlinkLogDebug = 1,
    kVorlinkLogInfo = 2,
    kVorlinkLogWarning = 3,
    kVorlinkLogError = 4,
};

// Called from any client thread (receiving threads included); must return quickly.
using VorlinkLogHandler = void (*)(int level, const char* text);

// Replaces the process-wide handler; null drops every message. Safe from any thread.
void SetVorlinkLogHandler(VorlinkLogHandler handler);
VorlinkLogHandler GetVorlinkLogHandler();

// printf-style; the text is cut to 2,047 characters before it reaches the handler.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
