/*
 * Gives the request code its byte offsets into guest memory, counted from the start of the block,
 * with a size beside each text field. The sizes bound reads and writes: kTitle at 128 with 128
 * bytes ends exactly where kSavedataTitle begins.
 */
#pragma once

// Offsets of the save-data dialog's parameter block and its records.

#include <cstdint>

namespace zorvik::savedata_block {

inline constexpr std::uint32_t kSize = 0;
inline constexpr std::uint32_t kResult = 28;
inline constexpr std::uint32_t kMode = 48;
inline constexpr std::uint32_t kOverwrite = 56;
inline constexpr std::uint32_t kGameName = 60;
inline constexpr std::uint32_t kGameNameSize = 13;
inline constexpr std::uint32_t kSaveName = 76;
inline constexpr std::uint32_t kSaveNameSize = 20;
inline constexpr std::uint32_t kNameList = 96;
inline constexpr std::uint32_t kFileName = 100;
inline constexpr std::uint32_t kFileNameSize = 13;
inline constexpr std::uint32_t kBuffer = 116;
inline constexpr std::uint32_t kBufferSize = 120;
inline constexpr std::uint32_t kDataSize = 124;
inline constexpr std::uint32_t kTitle = 128;
inline constexpr std::uint32_t kTitleSize = 128;
inline constexpr std::uint32_t kSavedataTitle = 256;
inline constexpr std::uint32_t kSavedataTitleSize = 128;
inline constexpr std::uint32_t kDetail = 384;
inline constexpr std::uint32_t kDetailSize = 1024;
inline constexpr std::uint32_t kParentalLevel = 1408;
// Four file records, 16 bytes apart. A field is reached by adding its record offset, so the file
// size of kIcon1 lies at 1428 + 8 = 1436.
inline constexpr std::uint32_t kIcon0 = 1412;
inline constexpr std::uint32_t kIcon1 = 1428;
inline constexpr std::uint32_t kPic1 = 1444;
inline constexpr std::uint32_t kSnd0 = 1460;
inline constexpr std::uint32_t kFocus = 1480;
inline constexpr std::uint32_t kFreeSpace = 1488;
inline constexpr std::uint32_t kUsedSpace = 1492;
inline constexpr std::uint32_t kNeededSpace = 1496;
// Sixteen bytes lie between this offset and kSecureVersion.
inline constexpr std::uint32_t kKey = 1500;
inline constexpr std::uint32_t kSecureVersion = 1516;
// The key exists only in blocks larger than this.
inline constexpr std::uint32_t kKeyedSize = 1516;

// File record: address, buffer size, file size, unused.
inline constexpr std::uint32_t kFileRecordAddress = 0;
// Saving copies the smaller of this and the file size, so a copy stays within the buffer the game
// declared.
inline constexpr std::uint32_t kFileRecordBufferSize = 4;
inline constexpr std::uint32_t kFileRecordFileSize = 8;

}  // namespace zorvik::savedata_block
