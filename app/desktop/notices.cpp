/*
 * Derives the share, resource and notices paths from the program's path by string work alone. It
 * reveals the notices file only after stat confirms a regular file is there.
 */
#include "app/desktop/notices.hpp"

#include <sys/stat.h>

#include "app/reveal.hpp"

namespace qm::app {

std::string share_folder(std::string const& program_path)
{
    auto slash = program_path.rfind('/');
    // Examples: "quillmere" with no slash gives "./../share", "/quillmere" gives "/../share", and
    // "build/app/quillmere" gives "build/app/../share".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : program_path.substr(0, slash);
    return folder + "/../share";
}

std::string resource_folder(std::string const& program_path)
{
    return share_folder(program_path) + "/quillmere";
}

std::string notices_file(std::string const& program_path)
{
    return resource_folder(program_path) + "/third_party/THIRD_PARTY_NOTICES.md";
}

Result<void> reveal_notices(PathResolver& paths, Revealer& revealer, std::string const& program_path)
{
    auto file = notices_file(program_path);
    struct stat st;
    // An empty program path is refused before stat, since it would otherwise resolve relative to
    // the working folder. stat follows symbolic links.
    if (program_path.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not_found", std::string(k_notices_missing));
    return reveal_file(paths, revealer, file);
}

}
