/*
 * Renders captured page PNGs into either one tall picture or a folder of numbered card pictures.
 * new_canvas allocates a white RGBA buffer, draw_page decodes one capture and blends it onto a
 * band of rows, and write_png encodes the canvas through libpng into a newly created file and
 * syncs it before closing. render_long writes to a temporary sibling and renames it onto the
 * destination. render_cards picks a free folder name, fills a temporary folder with cards, moves
 * it into place through place_folder, and removes the temporary tree on any failure.
 */
#include "app/export/png.hpp"

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <new>

#include <fmt/format.h>
#include <png.h>

#include "app/export/names.hpp"
#include "core/errors.hpp"
#include "core/file_writes.hpp"
#include "core/unicode.hpp"

namespace qm::app {

namespace {

// Two device pixels per CSS pixel, so a card is 1080 by 1440 pixels.
constexpr uint64_t k_scale = 2;
constexpr uint64_t k_card_width = 540 * k_scale;
constexpr uint64_t k_card_height = 720 * k_scale;

struct SplitPath {
    std::string folder;
    std::string name;
};

// "/a/b.png" gives "/a" and "b.png"; "/x" gives "/" and "x"; a path without a slash lies in ".".
SplitPath split(std::string const& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return { ".", path };
    return { slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1) };
}

// The sibling "c" of "/a/b" is "/a/c"; under the root it is "/c", not "//c".
std::string sibling(std::string const& path, std::string const& name)
{
    auto folder = split(path).folder;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}

tl::expected<Canvas, std::string> new_canvas(uint64_t width, uint64_t height)
{
    // This bound is checked by division before anything is multiplied, so width * height below
    // cannot overflow 64 bits.
    constexpr uint64_t k_max_pixels = (uint64_t { 1 } << 62) - 1;
    if (width != 0 && height > k_max_pixels / width)
        return tl::unexpected(std::string("image too large"));
    // libpng counts rows and columns in 32 bits.
    if (width > UINT32_MAX || height > UINT32_MAX || width * height > SIZE_MAX / 4)
        return tl::unexpected(std::string("image too large"));
    // Both checks above keep this product within size_t; 1080 x 1440 gives 6,220,800 bytes.
    size_t bytes = static_cast<size_t>(width * height * 4);
    // A zero-area canvas still allocates one byte, so the pointer is non-null; the memset below
    // then writes nothing.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
    if (!pixels)
        return tl::unexpected(std::string("not enough memory for the image"));
    // 255 in every channel is opaque white.
    std::memset(pixels.get(), 255, bytes);
    return Canvas { static_cast<uint32_t>(width), static_cast<uint32_t>(height), std::move(pixels) };
}

tl::expected<void, std::string> draw_page(Canvas& canvas, std::string_view png, uint64_t top, uint64_t band)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return tl::unexpected(std::string("CoreGraphics could not read the page"));
    // Set after the header is read, so finish_read converts any colour type to four bytes per
    // pixel, which the blending loop relies on.
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return tl::unexpected(std::string("the page PDF has no page"));
    }
    size_t stride = PNG_IMAGE_ROW_STRIDE(image);
    std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[PNG_IMAGE_BUFFER_SIZE(image, stride)]);
    if (!decoded) {
        png_image_free(&image);
        return tl::unexpected(std::string("not enough memory for the image"));
    }
    if (!png_image_finish_read(&image, nullptr, decoded.get(), static_cast<png_int_32>(stride), nullptr))
        return tl::unexpected(std::string("CoreGraphics could not read the page"));

    // Rows are clipped three ways: the decoded height, the band, and the canvas rows left below
    // `top`. With 5000 canvas rows, top 4000, band 4000 and a 4000-row image, 1000 rows are drawn;
    // a top at or past the bottom draws none.
    uint64_t rows = std::min<uint64_t>({ image.height, band, top < canvas.height ? canvas.height - top : 0 });
    // A capture wider than the canvas loses its right edge.
    uint64_t columns = std::min<uint64_t>(image.width, canvas.width);
    for (uint64_t y = 0; y < rows; ++y) {
        uint8_t const* from = decoded.get() + y * stride;
        uint8_t* to = canvas.pixels.get() + ((top + y) * canvas.width) * 4;
        for (uint64_t x = 0; x < columns; ++x, from += 4, to += 4) {
            // Source over what is there: snapshots are opaque, but a
            // translucent edge must not punch holes into the white.
            unsigned alpha = from[3];
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<uint8_t>((from[c] * alpha + to[c] * (255 - alpha) + 127) / 255);
            // Resulting alpha is a + dst * (255 - a) / 255, so an opaque destination stays at 255:
            // 128 + 127.
            to[3] = static_cast<uint8_t>(alpha + (to[3] * (255 - alpha) + 127) / 255);
        }
    }
    return {};
}

namespace {

// Passed to libpng as its io pointer so sink_write can reach the file system and descriptor.
struct PngSink {
    fs::FileSystem* files = nullptr;
    int fd = -1;
};

void sink_write(png_structp png, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // png_error jumps out of this frame: nothing with a destructor may be
    // alive when it is called.
    bool ok = write_all(*sink->files, sink->fd, std::string_view(reinterpret_cast<char const*>(data), size)).has_value();
    // png_error longjmps back to the setjmp in encode, which then returns false.
    if (!ok)
        png_error(png, "write");
}

// Nothing to flush here: write_png syncs the whole file once encoding ends.
void sink_flush(png_structp) { }

// Warnings are dropped; the error callback stays libpng's own, which longjmps to the jump buffer.
void quiet_warning(png_structp, png_const_charp) { }

// Kept apart from write_png so no object with a destructor lives in the frame
// libpng may longjmp across.
bool encode(png_structp png, png_infop info, Canvas const& canvas)
{
    // Nonzero only when png_error jumps back here, covering every libpng call below.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (uint32_t y = 0; y < canvas.height; ++y)
        png_write_row(png, canvas.pixels.get() + static_cast<size_t>(y) * canvas.width * 4);
    png_write_end(png, info);
    return true;
}

}

tl::expected<void, std::string> write_png(fs::FileSystem& files, Canvas const& canvas, std::string const& path)
{
    // O_EXCL with O_NOFOLLOW fails if anything, a link included, is already at `path`.
    auto fd = files.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (!fd)
        return tl::unexpected(std::string("ImageIO could not create the PNG"));
    PngSink sink { &files, *fd };
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info) {
        png_set_write_fn(png, &sink, sink_write, sink_flush);
        ok = encode(png, info, canvas);
    }
    // Runs whether or not encoding succeeded, freeing whichever structures were created.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = ok && files.fsync(*fd).has_value();
    // close is evaluated first so it runs even after a failure, and its own failure also fails the
    // write.
    ok = files.close(*fd).has_value() && ok;
    if (!ok)
        return tl::unexpected(std::string("ImageIO could not write the PNG"));
    return {};
}

std::string card_base(std::string const& dest)
{
    auto [folder, name] = split(dest);
    // A name of four bytes or fewer, such as ".png", is not trimmed, nor is "..".
    if (name.size() <= 4 || name == "..")
        return dest;
    auto extension = name.substr(name.size() - 4);
    for (auto& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png")
        return dest;
    // Only the suffix is cut, so "/d/Trip.PNG" gives "/d/Trip".
    return dest.substr(0, dest.size() - 4);
}

std::string card_folder(fs::FileSystem& files, std::string const& base)
{
    if (!path_exists(files, base))
        return base;
    // Decoded lossily so the numbered candidates are valid text; with "Trip" and "Trip 2" taken
    // the loop returns "Trip 3" beside them.
    auto name = decode_utf8_lossy(split(base).name);
    for (uint64_t n = 2;; ++n) {
        auto candidate = sibling(base, fmt::format("{} {}", name, n));
        if (!path_exists(files, candidate))
            return candidate;
    }
}

namespace {

Result<RenderedPng> render_long(fs::FileSystem& files, std::vector<std::string> const& captures,
    std::string const& dest, double layout_height)
{
    // Rounded up to whole CSS pixels, then doubled: a layout of 1000.3 gives 2002 rows.
    auto height = static_cast<uint64_t>(std::ceil(layout_height)) * k_scale;
    auto canvas = new_canvas(k_card_width, height);
    if (!canvas)
        return fail("io", canvas.error());
    // Capture j starts at row 4000 * j and may cover at most 4000 rows, so an overlong slice
    // cannot draw over the next; the canvas height clips the last.
    constexpr uint64_t k_slice = 2000 * k_scale;
    for (size_t j = 0; j < captures.size(); ++j)
        if (auto drawn = draw_page(*canvas, captures[j], k_slice * j, k_slice); !drawn)
            return fail("io", drawn.error());

    // The destination only appears once the picture is complete; on a failed write or rename the
    // temporary file is removed.
    auto temp = temp_sibling_path(dest);
    if (auto written = write_png(files, *canvas, temp); !written) {
        (void)files.unlink(temp);
        return fail("io", written.error());
    }
    if (auto renamed = files.rename(temp, dest); !renamed) {
        (void)files.unlink(temp);
        return fail(io_error(renamed.error()));
    }
    // A long picture is one file and no folder.
    return RenderedPng { { dest }, std::nullopt };
}

// Writes "{stem}-01.png", "{stem}-02.png" and so on into `temp`; each canvas is freed at the end
// of its iteration.
Result<void> write_cards(fs::FileSystem& files, std::vector<std::string> const& captures, std::string const& temp,
    std::string const& stem)
{
    for (size_t i = 0; i < captures.size(); ++i) {
        // One card's canvas at a time.
        auto canvas = new_canvas(k_card_width, k_card_height);
        if (!canvas)
            return fail("io", canvas.error());
        if (auto drawn = draw_page(*canvas, captures[i], 0, k_card_height); !drawn)
            return fail("io", drawn.error());
        auto name = fmt::format("{}-{:02}.png", stem, i + 1);
        if (auto written = write_png(files, *canvas, temp + "/" + name); !written)
            return fail("io", written.error());
    }
    return {};
}

// Moves the finished folder to its name, never over anything that came
// there meanwhile, not even an empty folder that rename(2) would replace.
Result<void> place_folder(fs::FileSystem& files, std::string const& temp, std::string const& folder)
{
    auto appeared = [&] { return fail("io", fmt::format("{} appeared meanwhile", folder)); };
    auto renamed = files.rename_no_replace(temp, folder);
    if (renamed)
        return {};
    // Either error means something now holds the name.
    if (renamed.error() == EEXIST || renamed.error() == ENOTEMPTY)
        return appeared();
    // EINVAL is taken as the file system refusing the no-replace flag; any other error fails as
    // is.
    if (renamed.error() != EINVAL)
        return fail(io_error(renamed.error()));
    // The file system refuses the flag: the check and the rename are two steps.
    if (path_exists(files, folder))
        return appeared();
    if (auto moved = files.rename(temp, folder); !moved)
        return fail(io_error(moved.error()));
    return {};
}

Result<RenderedPng> render_cards(fs::FileSystem& files, std::vector<std::string> const& captures, std::string const& dest)
{
    // "/d/Trip.png" gives the base "/d/Trip", then "/d/Trip" itself or the first free "/d/Trip n".
    auto folder = card_folder(files, card_base(dest));
    auto [parent, name] = split(folder);
    // The stem is the chosen folder's name, so cards in "Trip 2" are "Trip 2-01.png".
    auto stem = decode_utf8_lossy(name);
    // The temporary folder sits beside the final one, so place_folder only moves it within the
    // same parent.
    auto temp = temp_sibling_path(folder);
    if (auto made = files.mkdir(temp, 0777); !made)
        return fail("io", fmt::format("could not create a folder in {}: {}", parent, os_error_text(made.error())));

    auto done = write_cards(files, captures, temp, stem);
    if (done)
        done = place_folder(files, temp, folder);
    // A failure in either step removes the temporary tree and passes on its error unchanged.
    if (!done) {
        (void)remove_tree(files, temp);
        return fail(done.error());
    }
    RenderedPng result { {}, folder };
    // Rebuilt with the same name format write_cards used, under the folder's final name.
    for (size_t i = 0; i < captures.size(); ++i)
        result.files.push_back(folder + "/" + fmt::format("{}-{:02}.png", stem, i + 1));
    return result;
}

}

Result<RenderedPng> render_png(fs::FileSystem& files, std::vector<std::string> const& captures,
    std::string const& dest, ExportMode mode, double layout_height)
{
    // Every mode other than Long renders cards.
    if (mode == ExportMode::Long)
        return render_long(files, captures, dest, layout_height);
    return render_cards(files, captures, dest);
}

}
