// Builds the search benchmark's library: search_make_library DIR NOTES SEED
//
// NOTES notes of about 5 KB (sizes spread around that) in folders 1 to 4
// deep: about 70% English prose, 15% CJK, 15% accented Latin of which some
// texts and names are stored decomposed. Beside them: assets folders with PNG
// files, hidden folders and files holding notes, and files that are not notes
// by name; these hold the query words too, so a tool that counted them would
// disagree with the walk. The same seed always gives the same library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include "queries.hpp"

namespace {

using qm::bench::k_accented_word;
using qm::bench::k_cjk_word;
using qm::bench::k_rare_word;

// Only the engine, never <random>'s distributions, whose output differs
// between standard libraries.
class Rng {
public:
    // Every draw in the program goes through this one engine in a fixed order. Adding or moving a
    // draw anywhere changes everything generated after it.
    explicit Rng(uint64_t seed)
        : m_engine(seed)
    {
    }
    // The modulo carries a slight bias, which does not matter here. n must not be zero.
    uint64_t below(uint64_t n) { return m_engine() % n; }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1), each value exactly representable.
    double unit() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // The array length N is taken from the type, so the index is always within the array.
    template<typename T, size_t N>
    T const& pick(T const (&items)[N]) { return items[below(N)]; }
    // Box–Muller transform: returns a standard normal value. The 1e-300 keeps log away from log(0)
    // when unit() returns 0.
    double normal()
    {
        double u = unit(), v = unit();
        return std::sqrt(-2.0 * std::log(u + 1e-300)) * std::cos(2 * std::numbers::pi * v);
    }

private:
    std::mt19937_64 m_engine;
};

// "the" is listed five times, so the common query word is drawn often enough to appear in most
// English notes.
constexpr std::string_view k_english[] = {
    "a", "about", "after", "again", "all", "also", "and", "any", "around", "as", "at", "back", "because", "before",
    "being", "between", "both", "bring", "but", "by", "call", "can", "change", "city", "clear", "close", "come", "could",
    "day", "different", "do", "down", "during", "each", "early", "end", "enough", "even", "every", "family", "far",
    "feel", "few", "find", "first", "follow", "for", "friend", "from", "garden", "get", "give", "go", "good", "great",
    "group", "hand", "have", "he", "help", "her", "here", "high", "his", "home", "house", "idea", "if", "important",
    "in", "into", "it", "just", "keep", "kind", "know", "large", "last", "late", "learn", "leave", "letter", "life",
    "light", "line", "little", "long", "look", "make", "many", "may", "mean", "meeting", "might", "more", "morning",
    "most", "move", "much", "must", "name", "near", "need", "never", "new", "next", "night", "no", "not", "now",
    "number", "of", "off", "often", "old", "on", "once", "only", "open", "or", "order", "our", "out", "over", "own",
    "page", "paper", "part", "people", "place", "plan", "point", "project", "put", "question", "quick", "read",
    "really", "right", "river", "road", "room", "same", "say", "school", "second", "see", "seem", "set", "she",
    "should", "show", "side", "small", "so", "some", "soon", "start", "still", "stone", "story", "study", "such",
    "system", "take", "talk", "team", "tell", "than", "that", "the", "the", "the", "the", "the", "their", "them",
    "then", "there", "these", "they", "thing", "think", "this", "those", "through", "time", "to", "today", "together",
    "too", "town", "tree", "try", "turn", "under", "until", "up", "use", "very", "walk", "want", "water", "way", "we",
    "week", "well", "what", "when", "where", "which", "while", "who", "why", "will", "with", "word", "work", "world",
    "would", "write", "year", "yet", "you", "young", "your",
};

// No word holds 東 or 京, so 東京 appears only where it is planted.
constexpr std::string_view k_cjk[] = {
    "我们", "今天", "天气", "会议", "项目", "学习", "日本語", "大阪", "文章", "研究", "时间", "问题", "工作", "朋友",
    "电话", "计划", "记录", "思考", "读书", "写作", "花园", "城市", "早上", "晚上", "咖啡", "音乐", "旅行", "家庭",
    "学校", "公司", "の", "は", "を", "に", "が", "と", "です", "ます", "今日", "明日", "会議", "資料", "確認", "予定",
    "勉強", "仕事", "友達", "天気", "散歩", "料理", "本", "映画", "写真", "新しい", "大切", "静か", "ことば",
};

// Written precomposed. decompose later makes the stored decomposed variants.
constexpr std::string_view k_accented[] = {
    "le", "la", "les", "et", "un", "une", "avec", "pour", "dans", "und", "der", "die", "das", "mit", "el", "los",
    "las", "con", "para", "été", "élève", "très", "déjà", "français", "garçon", "über", "schön", "Mädchen", "Straße",
    "niño", "año", "mañana", "corazón", "canción", "naïve", "crème", "brûlée", "fenêtre", "hôtel", "Zürich", "Köln",
    "señor", "où", "à", "ça", "côté", "fête", "forêt", "île", "château", "Grüße", "Bücher", "größer", "Ärger", "Öl",
    "jardín", "música", "teléfono", "lápiz", "pingüino", "acción", "Éric", "ÉCOLE", "Ñandú", "cœur", "sœur", "Noël",
};

// Every folder and file name is built only from these words plus an index.
constexpr std::string_view k_name_words[] = {
    "Meeting", "Journal", "Plan", "Ideas", "Draft", "Recipe", "Trip", "Budget", "Review", "Summary", "Project",
    "Reading", "List", "Todo", "Week", "Garden", "Book", "Call", "Letter", "Design", "Report", "Inbox", "Log",
    "Réunion", "Übersicht", "Año", "Crème", "Idées", "Küche", "会议记录", "日記", "読書メモ", "计划", "Ideen",
};

// "river" and "stone" are the two words of the two-word query.
constexpr std::string_view k_forbidden_in_names[] = {
    k_rare_word, qm::bench::k_common_word, qm::bench::k_missing_word, k_accented_word, k_cjk_word, "river", "stone",
};

// Only ASCII letters change. Bytes of multibyte UTF-8 characters are never in 'A'..'Z', so they
// pass through untouched.
std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

// utf8proc_NFD returns a malloc'd buffer, which is copied into the string and then freed.
std::string decompose(std::string const& text)
{
    auto* out = utf8proc_NFD(reinterpret_cast<utf8proc_uint8_t const*>(text.c_str()));
    std::string result(reinterpret_cast<char const*>(out));
    std::free(out);
    return result;
}

// Only an ASCII first letter is raised. A word that begins with a multibyte character stays as it
// is.
std::string capitalized(std::string_view word)
{
    std::string out(word);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 32);
    return out;
}

enum class Language {
    English,
    Cjk,
    Accented,
};

// 6 + below(12) gives 6 to 17 words. CJK words are joined without spaces and the sentence ends in
// "。"; the others end in ". ", which is the boundary plant looks for.
std::string sentence(Rng& rng, Language language)
{
    std::string out;
    size_t words = 6 + rng.below(12);
    for (size_t i = 0; i < words; ++i) {
        switch (language) {
        case Language::English:
            if (i > 0)
                out += ' ';
            out += i == 0 ? capitalized(rng.pick(k_english)) : std::string(rng.pick(k_english));
            break;
        case Language::Cjk:
            out += rng.pick(k_cjk);
            break;
        case Language::Accented:
            if (i > 0)
                out += ' ';
            out += rng.pick(k_accented);
            break;
        }
    }
    out += language == Language::Cjk ? "。" : ". ";
    return out;
}

// A Markdown note: a heading, sometimes front matter, paragraphs of one long
// line each, now and then a list.
std::string note_text(Rng& rng, Language language, size_t target)
{
    std::string out;
    if (rng.chance(0.1))
        out += "---\ntags: [notes, draft]\n---\n";
    // The heading guarantees non-empty text, so later below(text.size()) calls never get zero.
    out += "# " + sentence(rng, language) + "\n\n";
    // Blocks are added until the target is reached, so a note can overshoot it by up to one block.
    while (out.size() < target) {
        // 15% of blocks are lists of 2 to 5 items, each on its own line. The rest are paragraphs
        // of 2 to 6 sentences on one line.
        if (rng.chance(0.15)) {
            for (size_t i = 0, n = 2 + rng.below(4); i < n; ++i)
                out += "- " + sentence(rng, language) + "\n";
            out += "\n";
            continue;
        }
        for (size_t i = 0, n = 2 + rng.below(5); i < n; ++i)
            out += sentence(rng, language);
        out += "\n\n";
    }
    return out;
}

// Puts a word at a sentence boundary of a random paragraph.
void plant(Rng& rng, std::string& text, std::string_view word)
{
    // Searches from a random offset for the next ". ". CJK text has none, so it then tries "。"
    // from another random offset. If neither is found, the word is appended on its own line.
    size_t at = text.find(". ", rng.below(text.size()));
    if (at == std::string::npos)
        at = text.find("。", rng.below(text.size()));
    if (at == std::string::npos) {
        text += std::string(word) + "\n";
        return;
    }
    // Skips the boundary's own bytes (2 for ". ", the UTF-8 length of "。" otherwise). The word and
    // a space then open the next sentence.
    at += text.compare(at, 2, ". ") == 0 ? 2 : std::string_view("。").size();
    text.insert(at, std::string(word) + " ");
}

// Creates missing parent folders, and exits on any write failure. It then sets both access and
// modification time to mtime, in whole seconds.
void write_file(std::filesystem::path const& path, std::string const& bytes, int64_t mtime)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string fake_png(Rng& rng)
{
    // The explicit length of 16 is needed because the literal holds NUL bytes, which would end it
    // early as a C string.
    std::string out("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    // The total size is 1024 to 31023 bytes: the header followed by random bytes.
    size_t size = 1024 + rng.below(30000);
    while (out.size() < size)
        out.push_back(static_cast<char>(rng.below(256)));
    return out;
}

std::string name_for(Rng& rng, size_t index, Language language)
{
    std::string name;
    // One to three name words, then the index. Because each caller passes a distinct index, the
    // names it produces never repeat.
    for (size_t i = 0, n = 1 + rng.below(3); i < n; ++i) {
        if (i > 0)
            name += ' ';
        name += rng.pick(k_name_words);
    }
    name += " " + std::to_string(index);
    std::string lowered = lower_ascii(name);
    // Checks the name before any decomposition and with ASCII-only lowering. A name holding a
    // query word stops the program instead of producing a library where names could match.
    for (auto word : k_forbidden_in_names) {
        if (lowered.find(lower_ascii(word)) != std::string::npos) {
            std::fprintf(stderr, "name %s holds a query word\n", name.c_str());
            std::exit(1);
        }
    }
    // 30% of accented notes get a decomposed name, so the tools also meet names stored that way.
    if (language == Language::Accented && rng.chance(0.3))
        name = decompose(name);
    return name;
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: search_make_library DIR NOTES SEED\n", stderr);
        return 2;
    }
    std::filesystem::path root = argv[1];
    size_t notes = std::strtoull(argv[2], nullptr, 10);
    Rng rng(std::strtoull(argv[3], nullptr, 10));
    // An existing DIR is refused, so the library is never mixed into other files. A NOTES that
    // does not parse as a number reads as 0 and is refused too.
    if (notes == 0 || std::filesystem::exists(root)) {
        std::fputs("search_make_library: NOTES must be positive and DIR must not exist\n", stderr);
        return 2;
    }
    // A fixed "now" keeps every timestamp independent of when the tool runs, so one seed always
    // gives the same library.
    int64_t const now = 1'718'000'000;

    // Folders 1 to 4 deep: a few at the top, the rest under a random folder
    // that is less than 4 deep.
    struct Folder {
        std::filesystem::path path;
        int depth;
    };
    std::vector<Folder> folders;
    // For example, 10000 notes give 333 folders, of which max(4, 41) = 41 sit at the top.
    size_t folder_count = std::max<size_t>(8, notes / 30);
    size_t top = std::max<size_t>(4, folder_count / 8);
    for (size_t i = 0; i < folder_count; ++i) {
        std::string name = name_for(rng, i, Language::English);
        if (i < top) {
            folders.push_back({ root / name, 1 });
            continue;
        }
        Folder const* parent = nullptr;
        // Redraws until the parent is less than 4 deep. The top folders come first at depth 1, so
        // a parent is always found.
        while (!parent || parent->depth >= 4)
            parent = &folders[rng.below(folders.size())];
        folders.push_back({ parent->path / name, parent->depth + 1 });
    }
    // Every folder is created, even one that ends up with no note.
    for (auto const& folder : folders)
        std::filesystem::create_directories(folder.path);

    // The rare word goes into one note in a thousand, chosen up front.
    std::vector<bool> rare(notes, false);
    // Marks exactly max(1, notes / 1000) distinct notes, redrawing on a repeat. For example, 10000
    // notes give 10. The count never exceeds notes, so the loop ends.
    for (size_t left = std::max<size_t>(1, notes / 1000); left > 0;) {
        size_t at = rng.below(notes);
        if (!rare[at]) {
            rare[at] = true;
            --left;
        }
    }
    size_t total = 0;
    for (size_t i = 0; i < notes; ++i) {
        double roll = rng.unit();
        // One roll picks the language: below 0.70 English, below 0.85 CJK, otherwise accented.
        Language language = roll < 0.70 ? Language::English : roll < 0.85 ? Language::Cjk : Language::Accented;
        // Log-normal around 5000 bytes. z = 1 gives 5000 · e^0.45 ≈ 7842. The result is clamped to
        // 400..40000.
        size_t target = static_cast<size_t>(std::clamp(5000.0 * std::exp(0.45 * rng.normal()), 400.0, 40000.0));
        std::string text = note_text(rng, language, target);
        if (language == Language::Cjk && rng.chance(0.3))
            plant(rng, text, k_cjk_word);
        if (language == Language::Accented) {
            // 40% of accented notes get a planted word, half k_accented_word and half the other
            // literal.
            if (rng.chance(0.4))
                plant(rng, text, rng.chance(0.5) ? k_accented_word : "CAF\xC3\x89");
            // Decomposition runs after planting, so the planted word is stored decomposed in those
            // notes too.
            if (rng.chance(0.3))
                text = decompose(text);
        }
        if (rare[i])
            plant(rng, text, rng.chance(0.5) ? "Zephyrine" : k_rare_word);
        auto const& folder = folders[rng.below(folders.size())];
        // Times fall anywhere in the three years before now.
        int64_t mtime = now - static_cast<int64_t>(rng.below(3 * 365 * 86400));
        if (rng.chance(0.05))
            mtime = now; // equal times, as after a sync
        // The index i keeps every note's file name distinct, wherever its folder is.
        write_file(folder.path / (name_for(rng, i, language) + ".md"), text, mtime);
        total += text.size();
    }

    // What neither side may count: pictures, notes inside assets and hidden
    // folders, hidden notes, and text files that are not notes by name.
    std::string const decoy = "Decoy text with " + std::string(k_rare_word) + ", the " + std::string(k_accented_word)
        + " and " + std::string(k_cjk_word) + ".\n";
    for (size_t i = 0; i < folders.size(); ++i) {
        auto const& folder = folders[i];
        // Every 4th folder (0, 4, 8, ...) gets an assets folder with 1 to 3 pictures and a note.
        // Every 9th folder (0, 9, 18, ...) gets the hidden and misnamed decoys, so folder 0 gets
        // both.
        if (i % 4 == 0) {
            for (size_t p = 0, n = 1 + rng.below(3); p < n; ++p)
                write_file(folder.path / "assets" / ("image-" + std::to_string(p) + ".png"), fake_png(rng), now);
            write_file(folder.path / "assets" / "kept.md", decoy, now);
        }
        if (i % 9 == 0) {
            write_file(folder.path / ".drafts" / "draft.md", decoy, now);
            write_file(folder.path / ".hidden.md", decoy, now);
            write_file(folder.path / "readme.txt", decoy, now);
            write_file(folder.path / "old.markdown", decoy, now);
        }
    }
    // Fifty decoys each under the root's .git and .quillmere folders.
    for (size_t i = 0; i < 50; ++i) {
        write_file(root / ".git" / "objects" / ("pack-" + std::to_string(i) + ".md"), decoy, now);
        write_file(root / ".quillmere" / "Trash" / std::to_string(i) / "files" / "trashed.md", decoy, now);
    }

    // The megabytes count only note text; decoys and pictures are left out.
    std::printf("%zu notes, %.1f MB, %zu folders, seed %s\n", notes, static_cast<double>(total) / 1e6, folders.size(), argv[3]);
    return 0;
}
