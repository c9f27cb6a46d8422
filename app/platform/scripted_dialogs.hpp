#pragma once

// Panels answered from a script, for tests and end-to-end runs: each request
// takes the next answer, a path, "cancel" or "none" (no answer at all), and
// is logged as one line "{kind}\t{proposed name}\t{start folder}\t{filter}".

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/dialogs.hpp"

namespace qm::app {

class ScriptedDialogs final : public DialogService {
public:
    explicit ScriptedDialogs(std::deque<std::string> answers = {});

    // The answers file, one answer a line, read again at every request so a
    // test may add the answer just before it acts; the log goes to "{file}.log".
    [[nodiscard]] static tl::expected<std::unique_ptr<ScriptedDialogs>, std::string> from_file(std::string const& path);

    void save(SaveRequest const& request, OneshotSender<DialogAnswer> answer) override;
    void choose_folder(FolderRequest const& request, OneshotSender<DialogAnswer> answer) override;

    void push(std::string answer);
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    void answer_next(std::string line, OneshotSender<DialogAnswer> answer);

    mutable std::mutex m_mutex;
    std::deque<std::string> m_answers;
    std::vector<std::string> m_requests;
    std::optional<std::string> m_file;
    size_t m_taken_from_file = 0;
};

}
