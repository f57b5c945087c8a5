#pragma once

// Every action that talks to the server pauses the polling timer for its whole run,
// so no refresh rebuilds the tree or reuses the connection meanwhile. Pauses nest;
// the timer runs again when the last pause ends, and only if polling is still wanted
// then (the user may have stopped or disconnected in between).
class PollingControl {
public:
    virtual ~PollingControl() = default;
    virtual void beginPollingPause() = 0;
    virtual void endPollingPause() = 0;
};

class PollingPause {
public:
    explicit PollingPause(PollingControl& control) : m_control(control) { m_control.beginPollingPause(); }
    ~PollingPause() { m_control.endPollingPause(); }
    PollingPause(const PollingPause&) = delete;
    PollingPause& operator=(const PollingPause&) = delete;

private:
    PollingControl& m_control;
};
