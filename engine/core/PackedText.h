#pragma once
// Packed text: a text, optionally compressed with a small LZ codec, scrambled with
// the current key, escaped so that it holds no zero byte, then followed by an
// 8-digit checksum and the trailer "VQTXT1++" ("VQTXT1+-" when compressed).
//
// Layout of a packed text:
//   body      escaped scrambled payload (0x00 -> FF FD, 0xFF -> FF FE)
//   checksum  "%08X" of n * (sum of the n scrambled payload bytes), 32 bits
//   trailer   "VQTXT1++" plain payload, "VQTXT1+-" compressed payload
// A compressed payload is a container: 3 zero bytes, the text length as 32-bit
// little-endian, then the LZ stream (or the text unchanged when compression did
// not pay).
//
// LZ stream: groups of one control byte and up to eight items, bit 0 first. A clear
// bit is one literal byte; a set bit is a match b0 b1 with length (b0 >> 2) + 3 and
// distance ((b0 & 3) << 8) | b1, copied byte by byte from the output.

#include "engine/core/StringDyn.h"

#include <cstdint>

// Replaces `text` by its packed form under the current key.
void PackText(StringDyn& text, bool compress);

// Replaces a packed text by the text it holds and returns true. A text without the
// trailer is not packed: false, unchanged. A damaged packed text (short, bad
// checksum digits, wrong checksum, broken container or LZ stream) also gives false
// and is left exactly as it was.
bool UnpackText(StringDyn& text);

// The same with a key given for this call alone: the process-wide key is neither
// read nor changed, so threads may pack and unpack with their own keys at once.
void PackTextWithKey(StringDyn& text, bool compress, const char* key);
bool UnpackTextWithKey(StringDyn& text, const char* key);

// Compresses n source bytes into `destination`, which must have room for n bytes.
// Returns the output length; when compression does not pay, the source is copied
// unchanged and n is returned.
uint32_t LzCompress(const uint8_t* source, uint32_t n, uint8_t* destination);

// Decodes up to n bytes into `destination` (room for n bytes) from m source bytes.
// When m >= n the source holds the bytes unchanged. Decoding stops at the end of
// the source, after n bytes, or at a match reaching before the start of the
// output; returns the number of bytes produced. Never reads or writes out of bounds.
uint32_t LzDecompress(const uint8_t* source, uint32_t m, uint8_t* destination, uint32_t n);

// The process-wide key used by PackText and UnpackText (copied).
void SetPackKey(const char* key);
const char* GetPackKey();
