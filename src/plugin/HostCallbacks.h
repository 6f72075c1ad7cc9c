#pragma once
// The host callbacks that pace the direct live mode: they poll the controllers,
// run their actions and, while live, move the camera. TimerCB works while
// playback is stopped, EventCB while it runs; both stand idle while the
// Mediator's useMocapChannels is set, because the capture-server thread does
// that work then.
//
// Both act on Mediator::instance(), run on the host's main thread and never
// throw into the host. Each first runs the host operations that controller
// actions queued on another thread (Mediator::runHostWork).

// Registered with MTimerMessage::addTimerCallback, period 0.005 s.
// elapsedSeconds: seconds since the previous call; the other arguments are not
// used.
void TimerCB(float elapsedSeconds, float lastTime, void* clientData);

// Registered with MEventMessage::addEventCallback for "timeChanged". clientData
// is not used.
void EventCB(void* clientData);
