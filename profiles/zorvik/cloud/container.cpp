/*
 * Packs two encoded snapshots and a checksum into one byte string, and takes such a string apart
 * again. Writing appends the magic, then each part behind its 4-byte length, then the SHA-256 text
 * of everything so far; the byte helpers and decode come from snapshot.h. Reading tests size,
 * magic and checksum before it follows a length. The torn check repeats those tests but answers
 * true or false instead of throwing.
 */
#include "profiles/zorvik/cloud/container.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "profiles/zorvik/cloud/snapshot.h"
#include "runtime/sha256.h"

namespace zorvik::cloud {

namespace {

constexpr std::string_view kMagic = "VOSKCLD1";
constexpr std::size_t kChecksumChars = 64;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

}  // namespace

std::vector<std::uint8_t> write_container(std::span<const std::uint8_t> current, std::span<const std::uint8_t> previous) {
    std::vector<std::uint8_t> out;
    out.reserve(kMagic.size() + 8 + current.size() + previous.size() + kChecksumChars);
    append_bytes(out, kMagic.data(), kMagic.size());
    put_u32(out, current.size());
    append_bytes(out, current.data(), current.size());
    put_u32(out, previous.size());
    append_bytes(out, previous.data(), previous.size());
    const std::string checksum = kestle::sha256_bytes(out);
    append_bytes(out, checksum.data(), checksum.size());
    return out;
}

Container read_container(std::span<const std::uint8_t> bytes) {
    // The lower bound is 8 magic bytes, two 4-byte lengths and 64 checksum characters, 80 in all.
    // It also keeps the magic compare and the subtraction below in range.
    if (bytes.size() < kMinContainerBytes || bytes.size() > kMaxLength) fail("Invalid cloud save container size.");
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) fail("Not a Project Vosk cloud save.");
    // The checksum comes before any length is trusted.
    const std::size_t body = bytes.size() - kChecksumChars;
    const std::string expected = kestle::sha256_bytes(bytes.first(body));
    if (!std::equal(expected.begin(), expected.end(), bytes.begin() + std::ptrdiff_t(body)))
        fail("Cloud save checksum failed; local save was not replaced.");
    std::size_t position = 8;
    const std::uint32_t current_length = get_u32(bytes, position);
    if (bytes.size() - position < current_length) fail("Truncated cloud save.");
    Container container;
    container.current.assign(bytes.begin() + std::ptrdiff_t(position),
                             bytes.begin() + std::ptrdiff_t(position + current_length));
    position += current_length;
    const std::uint32_t previous_length = get_u32(bytes, position);
    if (bytes.size() - position < previous_length) fail("Truncated cloud save.");
    container.previous.assign(bytes.begin() + std::ptrdiff_t(position),
                              bytes.begin() + std::ptrdiff_t(position + previous_length));
    position += previous_length;
    // The bounds above count the checksum too, so this test is what stops a length reaching into
    // it. With 100 current bytes and no previous, position goes 8, 12, 112, 116, and body is 180 -
    // 64 = 116.
    if (position != body) fail("Unexpected cloud save contents.");
    // Decoded only for the exceptions; the results are dropped. An empty previous is legal, an
    // empty current is not, since decode refuses fewer than 12 bytes.
    decode(container.current);
    if (!container.previous.empty()) decode(container.previous);
    return container;
}

bool torn_container(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxLength) return false;
    const std::size_t head = std::min(bytes.size(), kMagic.size());
    // An empty file gives head 0, matches trivially and is then torn by the size test below.
    if (!std::equal(kMagic.begin(), kMagic.begin() + std::ptrdiff_t(head), bytes.begin())) return false;
    if (bytes.size() < kMinContainerBytes) return true;
    const std::size_t body = bytes.size() - kChecksumChars;
    const std::string expected = kestle::sha256_bytes(bytes.first(body));
    return !std::equal(expected.begin(), expected.end(), bytes.begin() + std::ptrdiff_t(body));
}

}  // namespace zorvik::cloud
