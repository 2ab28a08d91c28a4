/*
 * Opens and reads files on two emulated devices: the read-only disc image and a host folder
 * standing for the memory stick. open_file() splits the text into device and cleaned path, lets
 * that device's opener fill an OpenFile and stores it under a new descriptor, which
 * read_open_file() looks up to read at a given offset. Disc files that start inside one archive
 * are marked on opening, and read_disc() can then send their reads to the mods layer instead of
 * the image. The state sits in one IoState, which register_io() resets and fills before files can
 * be opened.
 */
#include "profiles/zorvik/hle/io/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include "profiles/zorvik/hle/io/file_io_private.h"
#include "profiles/zorvik/hle/io/mods_hooks.h"

namespace zorvik {

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Bytes outside A to Z pass unchanged whatever the locale, including those of multi-byte
// characters.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lower_ascii(c);
    }
    return out;
}

// A whole unsigned 64-bit number: "0x" hexadecimal or decimal.
std::optional<u64> parse_whole_number(std::string_view text) {
    unsigned base = 10;
    // Only lower-case hexadecimal is accepted; parse_raw_sector_path() lowers its text first.
    if (text.starts_with("0x")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    u64 value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a decimal
        // 5 still fits, giving the largest 64-bit number, while a 6 is refused.
        if (value > (std::numeric_limits<u64>::max() - digit) / base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

// Keeps the bits, so a code with its top bit set comes out negative.
std::int32_t as_result(u32 code) { return static_cast<std::int32_t>(code); }

std::int32_t open_disc_file(IoState& io, const PspPath& p, int flags, OpenFile& file) {
    if (!io.disc) {
        return as_result(io_error::no_such_device);
    }
    // The disc is read-only whatever the path names.
    if ((flags & open_flag::write) != 0) {
        return as_result(io_error::read_only);
    }
    file.kind = OpenFileKind::disc_file;
    if (const auto raw = parse_raw_sector_path(p.path)) {
        // A raw range is taken as given; reads stop at the image's end, and a
        // sector beyond any image reads nothing.
        constexpr u64 last_sector = std::numeric_limits<u64>::max() / IsoImage::sector_size;
        // A product beyond 64 bits would wrap round to a plausible start, so it is pinned to the
        // largest offset instead.
        file.start = raw->first <= last_sector ? raw->first * IsoImage::sector_size : std::numeric_limits<u64>::max();
        file.size = raw->second;
    } else if (!p.path.empty()) {
        const auto entry = io.disc->find(p.path);
        if (!entry) {
            return as_result(io_error::no_such_file);
        }
        // A folder opens and gets a descriptor, but read_open_file() returns 0 bytes for it.
        file.kind = entry->directory ? OpenFileKind::folder : OpenFileKind::disc_file;
        file.start = u64{entry->sector} * IsoImage::sector_size;
        file.size = entry->size;
    } else {
        // A bare device such as "umd0:" opens the whole image as one file.
        file.size = io.disc->size_bytes();
    }
    if (!p.path.empty()) {
        if (const auto archive = mods::data_bin_on_disc()) {
            // Comparing the distance from the archive's start avoids adding offset and size, which
            // could overflow. With offset 1000 and size 500, a file at 1200 is inside, at archive
            // offset 200.
            if (file.start >= archive->offset && file.start - archive->offset < archive->size) {
                file.in_archive = true;
                file.archive_offset = file.start - archive->offset;
                // The archive opened as a whole takes the size the mods layer gives, which may
                // differ from its size on the disc.
                if (file.start == archive->offset && file.size == archive->size) {
                    file.size = mods::data_bin_size();
                }
            }
        }
    }
    return 0;
}

std::int32_t open_memory_stick_file(const PspPath& p, int flags, OpenFile& file) {
    const auto host = memory_stick_path(p.path);
    if (!host) {
        return as_result(io_error::no_such_file);
    }
    std::error_code ec;
    // Looks at the link itself, so a symbolic link counts as present even if its target is gone.
    const bool exists = fs::exists(fs::symlink_status(*host, ec));
    if (!exists && (flags & open_flag::create) == 0) {
        return as_result(io_error::no_such_file);
    }
    MemoryStickFile::Mode mode;
    if ((flags & open_flag::write) != 0) {
        mode.write = true;
        // A missing file gets this far only with the create flag, so its absence is enough to
        // decide.
        mode.create = !exists;
        mode.truncate = (flags & open_flag::truncate) != 0;
        mode.append = (flags & open_flag::append) != 0;
        // An empty path is the stick's root, whose parent lies outside it, so no folders are made
        // for it.
        if (!p.path.empty()) {
            // Failures show when the file itself cannot be opened.
            fs::create_directories(host->parent_path(), ec);
        }
    }
    auto stream = MemoryStickFile::open(*host, mode);
    if (!stream) {
        return as_result(io_error::no_such_file);
    }
    file.kind = OpenFileKind::memory_stick_file;
    // Asked before the stream is moved away. An unknown size becomes the largest value, so it does
    // not look like an empty file.
    file.size = stream->size().value_or(std::numeric_limits<u64>::max());
    file.stream = std::move(stream);
    return 0;
}

}  // namespace

IoState& io_state() {
    static IoState state;
    return state;
}

// Cleans the path as well as splitting it: "MS0:/a/../b//./c" gives the memory stick and "b/c".
// Text without a colon belongs to the disc. Only the device name is lowered; the path keeps its
// case.
PspPath parse_psp_path(std::string_view text) {
    std::string_view device_name = "disc0";
    std::string_view rest = text;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        device_name = text.substr(0, colon);
        rest = text.substr(colon + 1);
    }
    PspPath out;
    const std::string device = lower_ascii(device_name);
    if (device == "disc0" || device == "umd0" || device == "umd1" || device == "isofs0") {
        out.device = psp_device::disc;
    } else if (device == "ms0" || device == "fatms0") {
        out.device = psp_device::memory_stick;
    } else {
        out.device = psp_device::other;
    }

    std::vector<std::string_view> kept;
    std::size_t begin = 0;
    while (begin <= rest.size()) {
        std::size_t end = rest.find_first_of("/\\", begin);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        const std::string_view part = rest.substr(begin, end - begin);
        if (part == "..") {
            // Never above the device root.
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        // After the last part this passes the end of rest and stops the loop; an empty rest yields
        // one empty part, which is dropped.
        begin = end + 1;
    }
    for (const std::string_view part : kept) {
        if (!out.path.empty()) {
            out.path += '/';
        }
        out.path += part;
    }
    return out;
}

std::optional<fs::path> memory_stick_path(std::string_view path) {
    return confined_host_path(io_state().memory_stick_root, path);
}

// Reads "sce_lbn0x10_size0x800" as sector 16 and 2048 bytes. If either number is missing or
// malformed the result is empty, and open_disc_file() looks the text up as an ordinary name.
std::optional<std::pair<u64, u64>> parse_raw_sector_path(std::string_view path) {
    const std::string text = lower_ascii(path);
    constexpr std::string_view prefix = "sce_lbn";
    constexpr std::string_view size_mark = "_size";
    if (!std::string_view(text).starts_with(prefix)) {
        return std::nullopt;
    }
    const auto mark = text.find(size_mark, prefix.size());
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    const auto sector = parse_whole_number(std::string_view(text).substr(prefix.size(), mark - prefix.size()));
    const auto size = parse_whole_number(std::string_view(text).substr(mark + size_mark.size()));
    if (!sector || !size) {
        return std::nullopt;
    }
    return std::pair{*sector, *size};
}

bool trace_io() {
    // The environment is read once, on the first call; later changes have no effect.
    static const bool on = std::getenv("ZORVIK_TRACE_IO") != nullptr;
    return on;
}

std::int32_t open_file(const std::string& text, int flags) {
    IoState& io = io_state();
    const PspPath p = parse_psp_path(text);
    OpenFile file;
    file.path = text;
    std::int32_t result = 0;
    switch (p.device) {
    case psp_device::disc:
        result = open_disc_file(io, p, flags, file);
        break;
    case psp_device::memory_stick:
        result = open_memory_stick_file(p, flags, file);
        break;
    default:
        result = as_result(io_error::no_such_device);
        break;
    }
    // A failed open stores nothing and uses up no descriptor.
    if (result != 0) {
        return result;
    }
    const u32 descriptor = io.next_fd++;
    io.files.emplace(descriptor, std::move(file));
    return static_cast<std::int32_t>(descriptor);
}

// Keeps no read position; the caller supplies the offset. An unknown descriptor, a zero count and
// a folder all give 0, the same as the end of a file.
std::uint64_t read_open_file(u32 descriptor, u64 offset, std::uint8_t* buffer, u64 count) {
    IoState& io = io_state();
    const auto it = io.files.find(descriptor);
    if (it == io.files.end() || count == 0) {
        return 0;
    }
    const OpenFile& file = it->second;
    switch (file.kind) {
    case OpenFileKind::memory_stick_file:
        return file.stream ? file.stream->read_at(offset, {buffer, static_cast<std::size_t>(count)}) : 0;
    case OpenFileKind::disc_file:
        if (!io.disc || offset >= file.size) {
            return 0;
        }
        // Cuts the read at the file's end: size 100, offset 90 and count 50 leave 10 bytes. The
        // test above ensures that the subtraction cannot wrap.
        return file_io_detail::read_disc(io, file, offset,
                                         {buffer, static_cast<std::size_t>(std::min(file.size - offset, count))});
    case OpenFileKind::folder:
        break;
    }
    return 0;
}

// Calling it again starts over: open files are dropped and descriptors count from 3 once more. An
// empty disc path leaves no disc, and opening disc paths then fails with no_such_device.
void register_io(HleRegistrar& registrar, const fs::path& disc_path, const fs::path& memory_stick) {
    IoState& io = io_state();
    io.files.clear();
    io.next_fd = 3;
    io.disc.reset();
    if (!disc_path.empty()) {
        io.disc = std::make_unique<IsoImage>(disc_path);
    }
    io.memory_stick_root = memory_stick;
    // The image stays owned by IoState, so the mods layer must be given the new pointer whenever
    // the disc is replaced; it is null without a disc.
    mods::attach_disc(io.disc.get());
    file_io_detail::register_handlers(registrar);
}

namespace file_io_detail {

u64 read_disc(IoState& io, const OpenFile& file, u64 at, std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    // Asked on each read, not on opening, so files already open follow a change in whether the
    // mods layer is serving.
    if (file.in_archive && mods::serving()) {
        return mods::read_data_bin(file.archive_offset + at, out);
    }
    if (!io.disc) {
        return 0;
    }
    // A raw range may name offsets no image has; those read nothing.
    if (file.start > std::numeric_limits<u64>::max() - at) {
        return 0;
    }
    return io.disc->read(file.start + at, out);
}

// A full disk, an exhausted quota and a file grown too large all count as no space; errors not
// listed become a general I/O failure.
u32 host_error_code(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return io_error::no_space;
    case EBADF:
        return io_error::bad_descriptor;
    default:
        return io_error::io_failure;
    }
}

}  // namespace file_io_detail

}  // namespace zorvik
