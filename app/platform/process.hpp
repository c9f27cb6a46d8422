#pragma once

namespace qm::app {

class Process {
public:
    virtual ~Process() = default;

    // Asks the event loop to end with this exit status. False when the request
    // cannot be handed to it (the loop is gone).
    [[nodiscard]] virtual bool request_exit(int code) = 0;
    // Runs the shell's clean-up and ends the process at once.
    virtual void exit_now(int code) = 0;
};

}
