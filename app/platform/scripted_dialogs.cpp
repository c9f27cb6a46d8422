/*
 * Answers save and folder requests from a script instead of the desktop's panels. Each request is
 * formatted into one tab-separated line and recorded under the mutex. It then takes the next
 * answer: from the queue filled by the constructor and push, or, when built by from_file, from the
 * answers-file line at a running index, reread on every request. "none" drops the sender
 * unanswered, "cancel" sends an empty answer, and any other text is sent as the chosen path.
 */
#include "app/platform/scripted_dialogs.hpp"

#include <fstream>

#include <fmt/format.h>

namespace qm::app {

namespace {

// Reopens the file on every call and counts lines from zero; a file that cannot be opened or has
// no line at `index` gives none, and the request then falls back to "none".
std::optional<std::string> line_of(std::string const& path, size_t index)
{
    std::ifstream in(path);
    std::string line;
    for (size_t i = 0; std::getline(in, line); ++i)
        if (i == index)
            return line;
    return std::nullopt;
}

}

ScriptedDialogs::ScriptedDialogs(std::deque<std::string> answers)
    : m_answers(std::move(answers))
{
}

tl::expected<std::unique_ptr<ScriptedDialogs>, std::string> ScriptedDialogs::from_file(std::string const& path)
{
    // Only checks that the file opens now; no line is read until a request comes, so answers may
    // be appended later.
    if (!std::ifstream(path))
        return tl::unexpected(fmt::format("the dialog answers {} cannot be read", path));
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs->m_file = path;
    return dialogs;
}

void ScriptedDialogs::save(SaveRequest const& request, OneshotSender<DialogAnswer> answer)
{
    // An unset start folder or filter becomes an empty field, and "keeps" is added as a fifth
    // field only when the request does not replace an existing file.
    answer_next(fmt::format("save\t{}\t{}\t{}{}", request.proposed_name, request.start_folder.value_or(""),
                    request.filter ? request.filter->pattern : "", request.replaces ? "" : "\tkeeps"),
        std::move(answer));
}

void ScriptedDialogs::choose_folder(FolderRequest const& request, OneshotSender<DialogAnswer> answer)
{
    answer_next(fmt::format("folder\t\t{}\t", request.start_folder.value_or("")), std::move(answer));
}

void ScriptedDialogs::push(std::string answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(answer));
}

std::vector<std::string> ScriptedDialogs::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedDialogs::answer_next(std::string line, OneshotSender<DialogAnswer> answer)
{
    std::string next = "none";
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(line);
        if (m_file) {
            std::ofstream(*m_file + ".log", std::ios::app) << line << '\n';
            if (auto scripted = line_of(*m_file, m_taken_from_file)) {
                next = std::move(*scripted);
                // The index moves on only when a line was found, so an answer missing now is taken
                // by a later request once the file gains that line.
                ++m_taken_from_file;
            }
        } else if (!m_answers.empty()) {
            next = std::move(m_answers.front());
            m_answers.pop_front();
        }
    }
    // The answer is sent after the lock is released, so nothing the receiver does runs while
    // m_mutex is held.
    if (next == "none")
        return; // the sender goes with this frame: no answer at all
    if (next == "cancel") {
        answer.send(std::optional<std::string>());
        return;
    }
    answer.send(std::optional<std::string>(std::move(next)));
}

}
