#pragma once

namespace platform {

// Shows the hourglass for the whole application while it exists; the default pointer
// comes back on every way out of the scope.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // Sets the busy pointer again (after other code may have changed the pointer).
    void reassert();

private:
    bool m_active = false;
};

} // namespace platform
