#include "platform/residency.hpp"

namespace qm::fs {

bool is_content_local(FileStat const&)
{
    return true;
}

}
