// Times the search against ripgrep, and treeList against find + head, on a
// library made by search_make_library:
//
//   search_bench --qm-op PATH --root LIB [--runs N]
//
// Ours: one `qm-op --root LIB --batch` process for the whole run; a figure is
// the time from writing one request line to reading its whole answer line, so
// it holds the walk, the reads, the matching and the JSON, and no start-up.
// ripgrep: one process per run, its output drained; start-up included.
// Warm cache: one warm-up pass, then N runs per figure; medians reported.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "queries.hpp"
#include "unicode.hpp"

extern char** environ;

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(std::string const& message)
{
    std::fprintf(stderr, "search_bench: %s\n", message.c_str());
    std::exit(1);
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Child {
    pid_t pid = -1;
    int to_child = -1;   // its standard input, or -1
    int from_child = -1; // its standard output, or -1
};

// Starts a program found on PATH. Standard output goes to a pipe when
// `capture`, else to /dev/null; standard error always to /dev/null.
Child spawn(std::vector<std::string> const& args, bool with_input, bool capture)
{
    int in_pipe[2] = { -1, -1 }, out_pipe[2] = { -1, -1 };
    if ((with_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) || (capture && ::pipe2(out_pipe, O_CLOEXEC) != 0))
        die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (with_input)
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (with_input) {
        ::close(in_pipe[0]);
        child.to_child = in_pipe[1];
    }
    if (capture) {
        ::close(out_pipe[1]);
        child.from_child = out_pipe[0];
    }
    return child;
}

std::string drain(int fd)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return out;
        out.append(buffer, static_cast<size_t>(got));
    }
}

double cpu_ms(timeval const& user, timeval const& system)
{
    return (user.tv_sec + system.tv_sec) * 1e3 + (user.tv_usec + system.tv_usec) / 1e3;
}

// The exit status; `cpu` gets the child's user and system time, its own
// waited-for children's included.
int wait_for(pid_t pid, double* cpu = nullptr)
{
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (cpu)
        *cpu = cpu_ms(usage.ru_utime, usage.ru_stime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User and system time a running process has used so far, from /proc; the
// kernel counts it in clock ticks, so only sums over many runs mean much.
double process_cpu_ms(pid_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return 0;
    char buffer[4096];
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = 0;
    // Fields 14 and 15, counted after the command name's closing parenthesis.
    char const* at = std::strrchr(buffer, ')');
    unsigned long long user = 0, system = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return 0;
    return static_cast<double>(user + system) * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The qm-op batch process: one request line in, one answer line out.
class Server {
public:
    Server(std::string const& qm_op, std::string const& root)
        : m_child(spawn({ qm_op, "--root", root, "--batch" }, true, true))
    {
    }
    ~Server()
    {
        ::close(m_child.to_child);
        ::close(m_child.from_child);
        wait_for(m_child.pid);
    }

    // The answer line, and the milliseconds from writing to its end.
    std::pair<std::string, double> ask(Json const& request)
    {
        std::string line = request.dump() + "\n";
        auto start = Clock::now();
        if (::write(m_child.to_child, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            die("qm-op stopped reading");
        // Only the bytes just read are searched for the line's end: a listing
        // of a large library arrives in many pieces.
        size_t searched = 0;
        for (;;) {
            if (auto end = m_pending.find('\n', searched); end != std::string::npos) {
                double ms = ms_since(start);
                std::string answer = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return { std::move(answer), ms };
            }
            searched = m_pending.size();
            char buffer[1 << 16];
            ssize_t got = ::read(m_child.from_child, buffer, sizeof buffer);
            if (got <= 0)
                die("qm-op ended early");
            m_pending.append(buffer, static_cast<size_t>(got));
        }
    }

    [[nodiscard]] double cpu_ms() const { return process_cpu_ms(m_child.pid); }

    Json ok(Json const& request)
    {
        Json answer = Json::parse(ask(request).first);
        if (!answer.contains("ok"))
            die("qm-op answered " + answer.dump());
        return answer["ok"];
    }

private:
    Child m_child;
    std::string m_pending;
};

// The globs are chosen to select what the walk does, no more and no less:
// ripgrep lets a whitelisting glob bring back hidden files ("*.md" matches
// ".hidden.md"), and "!**/assets/**" left notes inside assets folders in.
// ripgrep applies --iglob after --glob, so "!.*" must be an --iglob to win
// over "*.md"; "assets" stays case-sensitive, as the walk's rule is.
std::vector<std::string> rg_command(std::string_view word, std::string const& root)
{
    return { "rg", "-i", "-F", "-c", "--no-ignore", "--iglob", "*.md", "--iglob", "!.*", "--glob", "!assets", "--", std::string(word), root };
}

struct Run {
    std::string out;
    double ms = 0;
    double cpu = 0;
};

// Runs ripgrep once: its output, the milliseconds to its exit, its CPU time.
Run run_rg(std::string_view word, std::string const& root)
{
    Run run;
    auto start = Clock::now();
    Child child = spawn(rg_command(word, root), false, true);
    run.out = drain(child.from_child);
    ::close(child.from_child);
    int status = wait_for(child.pid, &run.cpu);
    run.ms = ms_since(start);
    if (status != 0 && status != 1)
        die("rg failed");
    return run;
}

Run run_find(std::string const& root)
{
    Run run;
    auto start = Clock::now();
    Child child = spawn({ "find", root, "-mindepth", "1", "(", "-name", ".*", "-o", "-name", "assets", ")", "-prune",
                            "-o", "-type", "f", "-name", "*.md", "-exec", "head", "-c", "4096", "{}", "+" },
        false, false);
    if (wait_for(child.pid, &run.cpu) != 0)
        die("find failed");
    run.ms = ms_since(start);
    return run;
}

// One `qm-op treeList` process on its own: the bytes of its answer and its
// peak resident memory.
std::pair<size_t, double> tree_list_memory(std::string const& qm_op, std::string const& root)
{
    Child child = spawn({ qm_op, "--root", root, "treeList" }, false, true);
    size_t bytes = 0;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(child.from_child, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes += static_cast<size_t>(got);
    }
    ::close(child.from_child);
    int status = 0;
    rusage usage {};
    ::wait4(child.pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("qm-op treeList failed");
    return { bytes, static_cast<double>(usage.ru_maxrss) * 1024 };
}

// The workspace paths ripgrep reported, NFC as ours are.
std::set<std::string> rg_files(std::string const& output, std::string const& root)
{
    std::set<std::string> files;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        auto colon = line.rfind(':');
        std::string path = line.substr(0, colon);
        if (path.starts_with(root + "/"))
            path.erase(0, root.size() + 1);
        files.insert(qm::to_nfc(path));
    }
    return files;
}

std::string first_line(std::vector<std::string> const& args)
{
    Child child = spawn(args, false, true);
    std::string out = drain(child.from_child);
    ::close(child.from_child);
    wait_for(child.pid);
    return out.substr(0, out.find('\n'));
}

}

int main(int argc, char** argv)
{
    std::string qm_op, root;
    int runs = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--qm-op")
            qm_op = argv[i + 1];
        else if (flag == "--root")
            root = argv[i + 1];
        else if (flag == "--runs")
            runs = std::atoi(argv[i + 1]);
        else
            die("unknown flag " + std::string(flag));
    }
    if (qm_op.empty() || root.empty() || runs <= 0)
        die("usage: search_bench --qm-op PATH --root LIB [--runs N]");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    // Peak memory of a process that does nothing but answer the listing,
    // against the size of that answer. Measured before this process holds
    // anything large: a child started with posix_spawn counts the parent's
    // resident memory towards its own peak until it runs the new program.
    std::vector<double> peaks;
    size_t json_bytes = 0;
    for (int i = 0; i < std::min(runs, 5); ++i) {
        auto [bytes, peak] = tree_list_memory(qm_op, root);
        json_bytes = bytes;
        peaks.push_back(peak);
    }

    Server server(qm_op, root);
    Json const tree_request = { { "op", "treeList" } };
    Json listing = server.ok(tree_request);
    uint64_t bytes = 0;
    for (auto const& note : listing["notes"])
        bytes += note["size"].get<uint64_t>();

    std::printf("library    %zu notes, %.1f MB in %s\n", listing["notes"].size(), static_cast<double>(bytes) / 1e6, root.c_str());
    std::printf("machine    %ld cores online; %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), first_line({ "rg", "--version" }).c_str());
    std::printf("load       %s (before)\n", first_line({ "cat", "/proc/loadavg" }).c_str());
    std::printf("method     warm cache, 1 warm-up then %d runs each, medians in ms; ours without start-up, rg with\n\n", runs);

    // The rare word must select the same notes on both sides.
    {
        Json hits = server.ok({ { "op", "search" }, { "args", { { "query", qm::bench::k_rare_word }, { "limit", 500 } } } })["hits"];
        std::set<std::string> ours;
        for (auto const& hit : hits)
            ours.insert(hit["path"].get<std::string>());
        auto theirs = rg_files(run_rg(qm::bench::k_rare_word, root).out, root);
        if (ours != theirs || ours.empty())
            die("the rare word selects " + std::to_string(ours.size()) + " notes for us and " + std::to_string(theirs.size()) + " for rg");
        std::printf("check      the rare word selects the same %zu notes on both sides\n\n", ours.size());
    }

    std::printf("%-12s %9s %9s %8s %9s %9s %7s %8s\n", "query", "ours ms", "rg ms", "ours/rg", "ours cpu", "rg cpu", "hits", "rg files");
    std::vector<double> ascii_ratios;
    for (auto const& query : qm::bench::k_queries) {
        Json const request = { { "op", "search" }, { "args", { { "query", query.text } } } };
        Json first = server.ok(request);
        std::vector<double> ours;
        double cpu_before = server.cpu_ms();
        for (int i = 0; i < runs; ++i)
            ours.push_back(server.ask(request).second);
        double ours_cpu = (server.cpu_ms() - cpu_before) / runs;
        std::string hits = std::to_string(first["hits"].size()) + (first["truncated"].get<bool>() ? "+" : "");
        std::string label = std::string(query.label) + (query.ascii ? "" : " *");
        if (!query.single_word) {
            std::printf("%-12s %9.1f %9s %8s %9.1f %9s %7s %8s\n", label.c_str(), median(ours), "-", "-", ours_cpu, "-", hits.c_str(), "-");
            continue;
        }
        auto warm = run_rg(query.text, root);
        size_t files = rg_files(warm.out, root).size();
        std::vector<double> theirs;
        double rg_cpu = 0;
        for (int i = 0; i < runs; ++i) {
            auto run = run_rg(query.text, root);
            theirs.push_back(run.ms);
            rg_cpu += run.cpu / runs;
        }
        double ratio = median(ours) / median(theirs);
        if (query.ascii)
            ascii_ratios.push_back(ratio);
        std::printf("%-12s %9.1f %9.1f %8.2f %9.1f %9.1f %7s %8zu\n", label.c_str(), median(ours), median(theirs), ratio, ours_cpu, rg_cpu, hits.c_str(), files);
    }
    std::printf("\nmedian ours/rg over the ASCII queries: %.2f\n", median(ascii_ratios));
    std::printf("* ripgrep folds case by Unicode simple folding and does not normalise: not like for like\n");
    std::printf("cpu: user + system ms per run (ours from /proc in clock ticks, averaged over the runs)\n\n");

    std::vector<double> ours, theirs;
    server.ask(tree_request);
    double cpu_before = server.cpu_ms();
    for (int i = 0; i < runs; ++i)
        ours.push_back(server.ask(tree_request).second);
    double ours_cpu = (server.cpu_ms() - cpu_before) / runs;
    run_find(root);
    double find_cpu = 0;
    for (int i = 0; i < runs; ++i) {
        auto run = run_find(root);
        theirs.push_back(run.ms);
        find_cpu += run.cpu / runs;
    }
    std::printf("treeList   ours %.1f ms (cpu %.1f), find + head %.1f ms (cpu %.1f), ours/find %.2f\n", median(ours), ours_cpu,
        median(theirs), find_cpu, median(ours) / median(theirs));

    std::printf("treeList   memory: qm-op peak %.1f MB, its JSON answer %.1f MB, peak/JSON %.2f (median of %zu)\n", median(peaks) / 1e6,
        static_cast<double>(json_bytes) / 1e6, median(peaks) / static_cast<double>(json_bytes), peaks.size());
    std::printf("load       %s (after)\n", first_line({ "cat", "/proc/loadavg" }).c_str());
    return 0;
}
