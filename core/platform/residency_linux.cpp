/*
 * Fixed answers: every file is local, so searches skip the lstat check.
 */
#include "platform/residency.hpp"

namespace qm::fs {

bool is_content_local(FileStat const&)
{
    return true;
}

bool content_can_be_remote()
{
    return false;
}

}
