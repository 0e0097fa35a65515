#pragma once
// Image decoders of the texture pipeline.
//
// Every decoder takes the whole file in memory and produces width × height pixels of four bytes
// each, in the order R, G, B, A, in a buffer from malloc that the caller frees with free().
// The result is an error code: 0 on success; on failure the pixel pointer is null and the sizes 0.
//
// No header is trusted: a decoded image is at most ImageDecode_MaxSide pixels on either side, so
// a hostile header that claims a huge size is rejected before any pixel buffer is allocated.

enum {
    ImageDecode_MaxSide = 8192,  // larger than any texture the game uploads (GL 2 era limits)
};

enum ImageDecodeError {
    ImageDecode_Ok = 0,
    ImageDecode_BadArguments = 1,  // null or empty input
    ImageDecode_BadHeader = 2,     // not this format, or a header field fails its checks
    ImageDecode_Unsupported = 3,   // a valid file of a kind this decoder does not take
    ImageDecode_TooLarge = 4,      // a side above ImageDecode_MaxSide
    ImageDecode_Truncated = 5,     // the file ends before its pixel data does
    ImageDecode_Corrupt = 6,       // the library reported damaged data
    ImageDecode_NoMemory = 7,
};

// PNG of every colour type and bit depth, expanded to 8-bit RGBA (16-bit samples keep their high
// byte; no gamma handling).
int DecodePNG(const unsigned char* data, unsigned int size, unsigned char*& pixels, int& width, int& height);

// Baseline and progressive JPEG in colour, greyscale or CMYK (read as Adobe's inverted samples,
// with or without its marker); alpha is 255. A photo's EXIF orientation is applied, so width and
// height are the upright picture's.
int DecodeJPEG(const unsigned char* data, unsigned int size, unsigned char*& pixels, int& width, int& height);

// DDS with DXT1 (a three-colour block's fourth colour is always transparent), DXT3, DXT5, or
// uncompressed 24/32-bit pixels whose channels are whole bytes in any order (A8R8G8B8, X8R8G8B8,
// R8G8B8, R,G,B,A bytes). Only the top mipmap level is kept.
int DecodeDDS(const unsigned char* data, unsigned int size, unsigned char*& pixels, int& width, int& height);

// Premultiplies count RGBA pixels in place: alpha 255 stays, alpha 0 clears all four bytes,
// otherwise c = (c × (A + 1)) >> 8 for red, green and blue.
void PremultiplyAlpha(unsigned char* pixels, unsigned int count);
