#pragma once

// Routes the client's process-wide log channel into the test. Error lines fail the test unless
// the test expects them.

#include "support/ReportedLines.h"
#include "vorlink/VorlinkLog.h"

using LogCapture = orra::test::RoutedLines<&SetVorlinkLogHandler, kVorlinkLogError>;
