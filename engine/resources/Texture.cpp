/*
 * Loads 2D textures. Texture turns its res.xml parameters into filter, wrap, premultiply,
 * reduction and manipulator settings, and Texture2D decodes PNG, JPEG or DDS bytes. LoadDecoded
 * then prepares the RGBA pixels and uploads them through RAL in a fixed order: premultiply,
 * optional enlargement, a registered manipulator, resampling to power-of-two or square sides when
 * the driver needs it, then an optional reduction. Every path of LoadDecoded frees the pixel
 * buffer, so callers hand it over. Manipulators are looked up by id in a singleton list.
 */
#include "engine/resources/Texture.h"

#include "engine/core/FileData.h"
#include "engine/core/KeepValue.h"
#include "engine/resources/ImageDecode.h"
#include "engine/resources/ImageScaler.h"

#include <stdlib.h>

namespace {
enum { kFilePNG = 1, kFileDDS = 2, kFileJPEG = 3 };

// Replaces pixels by a resampled copy; false (pixels untouched) when resampling fails.
template <class Scaler>
bool Resample(unsigned char*& pixels, int& width, int& height, int newWidth, int newHeight) {
    unsigned char* out = 0;
    Scaler scaler;
    // The original buffer is freed only after the scaler succeeds, so on failure pixels is still
    // valid for the caller to free.
    if (!scaler.Scale(out, newWidth, newHeight, pixels, width, height)) return false;
    free(pixels);
    pixels = out;
    width = newWidth;
    height = newHeight;
    return true;
}

bool IsPowerOfTwo(int n) {
    // n & (n-1) clears the lowest set bit, so the result is 0 only when one bit is set: 64 passes,
    // while 96 gives 64 and fails.
    return n > 0 && (n & (n - 1)) == 0;
}

// Whether every RGBA pixel is 255, 255, 255, 255 (most images differ within their first row).
bool AllWhite(const unsigned char* pixels, size_t count) {
    for (size_t i = 0; i < count * 4; ++i)
        if (pixels[i] != 255) return false;
    // An empty image counts as not white.
    return count > 0;
}
}  // namespace

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void Texture::DestroyGL() {
    if (m_glName) RAL::DeleteTextures(1, &m_glName);
    m_glName = 0;
}

bool Texture::CreateGL() {
    if (!m_glName) RAL::GenTextures(1, &m_glName);
    return m_glName != 0;
}

void Texture::SetParameters(const ResourceParameter* params, int count) {
    for (int i = 0; params && i < count; ++i) {
        const ResourceParameter& p = params[i];
        switch (p.key) {
        case NameHash("filter"):
            switch (p.valueHash) {
            case NameHash("nearest"):
                filter = RAL::Filter_Nearest;
                mipmapped = false;
                break;
            case NameHash("bilinear"):
                filter = RAL::Filter_Linear;
                mipmapped = false;
                break;
            case NameHash("bilinear2x"):
                filter = RAL::Filter_Linear;
                mipmapped = false;
                // bilinear2x also doubles the image before upload; the other filters leave upscale
                // as it was.
                upscale = 2;
                break;
            case NameHash("bilinear_mipmap"):
                filter = RAL::Filter_LinearMipmapNearest;
                mipmapped = true;
                break;
            case NameHash("trilinear_mipmap"):
                filter = RAL::Filter_LinearMipmapLinear;
                mipmapped = true;
                break;
            default: break;
            }
            break;
        case NameHash("repeat"):
            if (p.valueHash == NameHash("clamp"))
                wrap = RAL::Wrap_ClampToEdge;
            else if (p.valueHash == NameHash("repeat"))
                wrap = RAL::Wrap_Repeat;
            break;
        case NameHash("premultiply"): premultiplied = p.valueHash == NameHash("true"); break;
        // Written by the list reader from down_scale_size; values below 2 mean no reduction.
        case NameHash("down_scale"): reduction = p.value.ToInt(); break;
        case NameHash("manipulator"): manipulatorId = p.valueHash; break;
        default: break;
        }
    }
}

void Texture2D::Bind() {
    RAL::BindTexture(m_glName);
}

bool Texture2D::LoadFromData(FileData* data) {
    if (!data || !data->Data() || data->Size() == 0) return false;
    return LoadFromMemory(static_cast<const unsigned char*>(data->Data()), (unsigned int)data->Size(), data->Type());
}

bool Texture2D::LoadFromMemory(const unsigned char* bytes, unsigned int size, int fileType) {
    unsigned char* pixels = 0;
    int w = 0, h = 0, result = -1;
    if (fileType == kFilePNG)
        result = DecodePNG(bytes, size, pixels, w, h);
    else if (fileType == kFileJPEG)
        result = DecodeJPEG(bytes, size, pixels, w, h);
    else if (fileType == kFileDDS)
        result = DecodeDDS(bytes, size, pixels, w, h);
    if (result != 0) return false;
    return LoadDecoded(pixels, w, h, fileType);
}

bool Texture2D::LoadDecoded(unsigned char* pixels, int w, int h, int fileType) {
    if (w == 0 || h == 0 || !CreateGL()) {
        free(pixels);
        return false;
    }
    // JPEG is skipped, since it has no alpha to premultiply with.
    if (premultiplied && fileType != kFileJPEG) PremultiplyAlpha(pixels, (unsigned int)(w * h));
    // An enlargement past the decoders' size cap is skipped rather than allowed to allocate
    // gigabytes; the image is then uploaded at its own size.
    if (upscale > 1 && w * upscale <= ImageDecode_MaxSide && h * upscale <= ImageDecode_MaxSide &&
        !Resample<ImageScaler_Simple>(pixels, w, h, w * upscale, h * upscale)) {
        free(pixels);
        return false;
    }
    m_width = w;
    m_height = h;

    // A manipulator may change these for this upload; they come back when this function ends.
    KeepValue<RAL::TextureFilter> keepFilter(&filter);
    KeepValue<bool> keepMipmapped(&mipmapped);
    KeepValue<RAL::TextureWrap> keepWrap(&wrap);
    KeepValue<float> keepTexelScale(&texelScale);
    KeepValue<int> keepReduction(&reduction);
    if (manipulatorId != 0) TextureManipulators::Get().Apply(manipulatorId, this, w, h, pixels);
    if (!pixels || w <= 0 || h <= 0) {
        free(pixels);
        return false;
    }

    // Both capability queries probe the driver on first use with a texture of their own, so
    // they come before this texture is bound. The automatic-mipmap probe is costly (see
    // RAL::IsAutoMipmapSupported) and only runs for a texture that wants mipmaps.
    const bool needPowerOfTwo = !RAL::IsNPOTSupported();
    const bool needSquare = mipmapped && !RAL::IsAutoMipmapSupported();
    Bind();
    RAL::SetTextureFilter(filter);
    RAL::SetGenerateMipmap(mipmapped);
    RAL::SetTextureWrap(wrap, wrap);

    // Example without NPOT support: 300x200 becomes 512x256, and when mipmaps also need a square
    // it becomes 512x512.
    if ((needPowerOfTwo && (!IsPowerOfTwo(w) || !IsPowerOfTwo(h))) || (needSquare && w != h)) {
        int pw = NextPowerOfTwo(w), ph = NextPowerOfTwo(h);
        if (needSquare) pw = ph = pw > ph ? pw : ph;
        if (!Resample<ImageScaler_BoxAvg>(pixels, w, h, pw, ph)) {
            free(pixels);
            return false;
        }
    }

    // Measured on the final pixels, before any reduction.
    m_solidWhite = AllWhite(pixels, (size_t)w * h);
    RAL::GetError();
    // Reduction needs a factor of at least 2 and both sides of at least 128; smaller images upload
    // unchanged.
    if (reduction < 2 || w < 128 || h < 128) {
        RAL::TexImage2D(RAL::Format_RGBA, w, h, RAL::PixelType_UnsignedByte, pixels);
        // m_width and m_height were taken before the manipulator and the resampling, so they can
        // differ from the uploaded size recorded here.
        m_uploadedWidth = w;
        m_uploadedHeight = h;
    } else {
        // Each side is divided by the factor but never drops below 1: 1024x512 with reduction 4
        // gives 256x128.
        const int rw = w / reduction > 0 ? w / reduction : 1, rh = h / reduction > 0 ? h / reduction : 1;
        if (!Resample<ImageScaler_BoxAvg>(pixels, w, h, rw, rh)) {
            free(pixels);
            return false;
        }
        RAL::TexImage2D(RAL::Format_RGBA, w, h, RAL::PixelType_UnsignedByte, pixels);
        m_uploadedWidth = w;
        m_uploadedHeight = h;
    }
    free(pixels);
    RAL::GetError();
    return true;
}

TextureManipulators& TextureManipulators::Get() {
    static TextureManipulators instance;
    return instance;
}

void TextureManipulators::Apply(uint32_t id, Texture* texture, int& width, int& height, unsigned char*& pixels) {
    for (uint32_t i = 0; i < m_list.Count(); ++i)
        if (m_list[i] && m_list[i]->Id() == id) m_list[i]->Apply(texture, width, height, pixels);
}
