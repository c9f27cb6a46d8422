#include "app/desktop/paste_picture.hpp"

#include <utility>

#include "pictures.hpp"

namespace qm::app {

nlohmann::json paste_picture_payload(ClipboardReader::Picture const& picture)
{
    // The page would refuse it anyway; a 25 MiB picture is not worth a third of a
    // hundred megabytes of Base64 in flight.
    if (picture.bytes.size() > k_import_limit)
        return { { "tooLarge", true } };
    return { { "type", picture.type }, { "bytesBase64", base64_encode(picture.bytes) } };
}

bool take_picture_paste(ClipboardReader& reader, std::function<void(nlohmann::json)> send)
{
    if (!reader.offers_picture_only())
        return false;
    reader.request_picture([send = std::move(send)](std::optional<ClipboardReader::Picture> picture) {
        if (picture)
            send(paste_picture_payload(*picture));
    });
    return true;
}

}
