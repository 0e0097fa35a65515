// The texture pipeline against the render layer's recorder: what is uploaded, at which size,
// with which settings, on implementations with and without non-power-of-two support.

#include "engine/resources/Texture.h"
#include "PngWriter.h"
#include "TestFiles.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// File-type codes passed to LoadFromMemory. The values 0 and 4 are used below as types the loader
// rejects.
enum { kPNG = 1, kDDS = 2, kJPEG = 3 };

// A recorder whose implementation can refuse the probe uploads: 258 × 258 (no NPOT) and
// the 256 × 128 mipmapped one (no automatic mipmaps). Upload contents are copied.
class TextureTest : public testing::Test {
protected:
    // The format is taken from args[6]. pixels holds w × h bytes for GL_ALPHA and w × h × 4 bytes
    // otherwise.
    struct Upload {
        int format, width, height;
        std::vector<unsigned char> pixels;
    };

    // ResetModule makes the next upload run its capability probes again. The hook then turns a
    // probe into a GL error for each capability switched off, and records every glTexImage2D that
    // has a pointer.
    void Configure(bool npot, bool autoMipmap) {
        RAL::ResetModule();
        uploads.clear();
        gl.hook = [this, npot, autoMipmap](const GLCall& c) {
            if (c.name != "glTexImage2D") return;
            const int w = (int)c.args[3], h = (int)c.args[4];
            if (!c.pointer && w == 258 && h == 258 && !npot)
                gl.errors.push_back(GL_INVALID_VALUE);
            else if (!c.pointer && w == 256 && h == 128 && !autoMipmap)
                gl.errors.push_back(GL_INVALID_ENUM);
            if (c.pointer) {
                Upload u{(int)c.args[6], w, h, {}};
                // For example, a 128 × 64 RGBA upload copies 32768 bytes.
                const size_t bytes = (size_t)w * h * (c.args[6] == GL_ALPHA ? 1 : 4);
                const unsigned char* p = static_cast<const unsigned char*>(c.pointer);
                u.pixels.assign(p, p + bytes);
                uploads.push_back(u);
            }
        };
    }

    // Each test begins with both capabilities present; a test that needs one missing calls
    // Configure again.
    void SetUp() override { Configure(true, true); }
    void TearDown() override { RAL::ResetModule(); }

    // Builds one parameter slot from a key name and a text, in the form the registry hands to
    // SetParameters.
    static ResourceParameter Param(const char* key, const char* value) {
        ResourceParameter p;
        p.Set(NameHash(key), value);
        return p;
    }

    GLRecorder gl;
    std::vector<Upload> uploads;
};
}  // namespace

TEST_F(TextureTest, NonPowerOfTwoImageIsFittedWhereOpenGLNeedsIt) {
    // A 100 × 60 PNG (16-bit RGBA).
    std::vector<unsigned char> png = testfiles::Read(testfiles::Data("images/rgba16_100x60.png"));
    ASSERT_FALSE(png.empty());

    // Without NPOT, the 100 × 60 image goes up in a 128 × 64 texture, the next powers of two,
    // while Width and Height keep 100 × 60. With NPOT it goes up at its own size.
    Configure(false, true);
    Texture2D t(1);
    ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 128);
    EXPECT_EQ(uploads[0].height, 64);
    EXPECT_EQ(uploads[0].format, GL_RGBA);
    EXPECT_EQ(t.Width(), 100);
    EXPECT_EQ(t.Height(), 60);

    Configure(true, true);
    Texture2D u(2);
    ASSERT_TRUE(u.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 100);
    EXPECT_EQ(uploads[0].height, 60);
}

TEST_F(TextureTest, MipmappedTextureIsMadeSquareWithoutAutomaticMipmaps) {
    std::vector<unsigned char> png = testfiles::EncodePNG(testfiles::Pattern(256, 64, 1), 256, 64);
    ResourceParameter p = Param("filter", "bilinear_mipmap");

    Configure(true, false);
    Texture2D t(1);
    t.SetParameters(&p, 1);
    ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 256);
    EXPECT_EQ(uploads[0].height, 256);
    EXPECT_EQ(t.Width(), 256);
    EXPECT_EQ(t.Height(), 64);
    // Mipmap generation was asked for, with the linear-mipmap-nearest filter.
    bool generate = false, minFilter = false;
    for (const GLCall& c : gl.calls)
        if (c.name == "glTexParameteri" && c.args[1] == GL_GENERATE_MIPMAP && c.args[2] == 1)
            generate = true;
        else if (c.name == "glTexParameteri" && c.args[1] == GL_TEXTURE_MIN_FILTER &&
                 c.args[2] == GL_LINEAR_MIPMAP_NEAREST)
            minFilter = true;
    EXPECT_TRUE(generate);
    EXPECT_TRUE(minFilter);

    Configure(true, true);
    Texture2D u(2);
    u.SetParameters(&p, 1);
    ASSERT_TRUE(u.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    EXPECT_EQ(uploads[0].height, 64);
}

TEST_F(TextureTest, DownScaleReducesOnlyTexturesOf128AndUp) {
    ResourceParameter p = Param("down_scale", "2");
    struct Case {
        int w, h, upW, upH;
    };
    // down_scale 2 halves only images whose sides are both at least 128. 512 × 256 becomes 256 ×
    // 128 and 128 × 128 becomes 64 × 64. 200 × 100, 256 × 127 and 127 × 256 go up unchanged.
    for (const Case& c : {Case{512, 256, 256, 128}, Case{200, 100, 200, 100}, Case{128, 128, 64, 64},
                          Case{256, 127, 256, 127}, Case{127, 256, 127, 256}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        uploads.clear();
        std::vector<unsigned char> src = testfiles::Pattern(c.w, c.h, 5);
        std::vector<unsigned char> png = testfiles::EncodePNG(src, c.w, c.h);
        Texture2D t(1);
        t.SetParameters(&p, 1);
        ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].width, c.upW);
        EXPECT_EQ(uploads[0].height, c.upH);
        EXPECT_EQ(t.Width(), c.w);
        EXPECT_EQ(t.Height(), c.h);
        if (c.upW != c.w) {
            // The reduced pixel (0, 0) is the box average of the 2 × 2 block plus pixel (0, 0).
            for (int k = 0; k < 4; ++k) {
                // src[c.w * 4 + k] is the first pixel of row 1. With p00 = 10, p10 = 20, p01 = 30
                // and p11 = 40, the sum is 2·10 + 20 + 30 + 40 = 110, and integer division gives
                // 22.
                const int sum = src[k] * 2 + src[4 + k] + src[c.w * 4 + k] + src[c.w * 4 + 4 + k];
                EXPECT_EQ(uploads[0].pixels[k], sum / 5);
            }
        }
    }
}

TEST_F(TextureTest, Bilinear2xDoublesEverySourcePixel) {
    std::vector<unsigned char> src = testfiles::Pattern(16, 16, 9);
    for (size_t i = 3; i < src.size(); i += 4) src[i] = 255;  // opaque, so the PNG round trip keeps the colours exact
    std::vector<unsigned char> png = testfiles::EncodePNG(src, 16, 16);
    ResourceParameter p = Param("filter", "bilinear2x");
    Texture2D t(1);
    t.SetParameters(&p, 1);
    ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].width, 32);
    ASSERT_EQ(uploads[0].height, 32);
    EXPECT_EQ(t.Width(), 32);
    // Uploaded pixel (x, y) must equal source pixel (x / 2, y / 2); for example, uploaded (5, 3)
    // comes from source (2, 1).
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(0, std::memcmp(&uploads[0].pixels[(y * 32 + x) * 4], &src[((y / 2) * 16 + x / 2) * 4], 4));
}

TEST_F(TextureTest, PremultiplicationAppliesToPngButNotJpeg) {
    std::vector<unsigned char> src = {255, 0, 0, 128, 10, 20, 30, 0, 1, 2, 3, 255, 200, 100, 50, 64};
    std::vector<unsigned char> png = testfiles::EncodePNG(src, 2, 2);
    ResourceParameter p = Param("premultiply", "true");
    Texture2D t(1);
    t.SetParameters(&p, 1);
    ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_EQ(uploads.size(), 1u);
    // The expected values are each colour × alpha ÷ 255, truncated. 255 at alpha 128 gives 128,
    // and 200, 100, 50 at alpha 64 give 50, 25, 12 (50 · 64 ÷ 255 = 12.5). Alpha 0 clears the
    // colour and alpha 255 keeps it.
    const std::vector<unsigned char> want = {128, 0, 0, 128, 0, 0, 0, 0, 1, 2, 3, 255, 50, 25, 12, 64};
    EXPECT_EQ(uploads[0].pixels, want);

    // A JPEG is opaque: its pixels are uploaded as decoded.
    uploads.clear();
    // Only the load and its 61 × 45 size are checked here; the JPEG's pixels are not compared.
    std::vector<unsigned char> jpg = testfiles::Read(testfiles::Data("images/baseline420.jpg"));
    Texture2D j(2);
    j.SetParameters(&p, 1);
    ASSERT_TRUE(j.LoadFromMemory(jpg.data(), (unsigned)jpg.size(), kJPEG));
    EXPECT_EQ(j.Width(), 61);
    EXPECT_EQ(j.Height(), 45);
}

TEST_F(TextureTest, ParametersFollowTheKeywordTable) {
    struct Case {
        const char* key;
        const char* value;
        RAL::TextureFilter filter;
        bool mip;
        int up;
        RAL::TextureWrap wrap;
    };
    // Each row sets one parameter on a fresh texture. Unknown values and unknown keys leave the
    // defaults: linear filter, no mipmaps, no upscale and clamp-to-edge.
    const Case cases[] = {
        {"filter", "nearest", RAL::Filter_Nearest, false, 0, RAL::Wrap_ClampToEdge},
        {"filter", "bilinear", RAL::Filter_Linear, false, 0, RAL::Wrap_ClampToEdge},
        {"filter", "bilinear2x", RAL::Filter_Linear, false, 2, RAL::Wrap_ClampToEdge},
        {"filter", "bilinear_mipmap", RAL::Filter_LinearMipmapNearest, true, 0, RAL::Wrap_ClampToEdge},
        {"filter", "trilinear_mipmap", RAL::Filter_LinearMipmapLinear, true, 0, RAL::Wrap_ClampToEdge},
        {"filter", "sharp", RAL::Filter_Linear, false, 0, RAL::Wrap_ClampToEdge},  // unknown: unchanged
        {"repeat", "repeat", RAL::Filter_Linear, false, 0, RAL::Wrap_Repeat},
        {"repeat", "clamp", RAL::Filter_Linear, false, 0, RAL::Wrap_ClampToEdge},
        {"tint", "red", RAL::Filter_Linear, false, 0, RAL::Wrap_ClampToEdge},  // unknown key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Texture2D t(1);
        ResourceParameter p = Param(c.key, c.value);
        t.SetParameters(&p, 1);
        EXPECT_EQ(t.filter, c.filter);
        EXPECT_EQ(t.mipmapped, c.mip);
        EXPECT_EQ(t.upscale, c.up);
        EXPECT_EQ(t.wrap, c.wrap);
    }
    Texture2D t(1);
    // Several slots at once: down_scale text "3" becomes reduction 3, and manipulator keeps the
    // hash of its name for lookup when uploading.
    ResourceParameter ps[] = {Param("premultiply", "true"), Param("down_scale", "3"), Param("manipulator", "glow")};
    t.SetParameters(ps, 3);
    EXPECT_TRUE(t.premultiplied);
    EXPECT_EQ(t.reduction, 3);
    EXPECT_EQ(t.manipulatorId, NameHash("glow"));
    // "yes" does not count as true and clears the flag set above.
    ResourceParameter no = Param("premultiply", "yes");
    t.SetParameters(&no, 1);
    EXPECT_FALSE(t.premultiplied);
}

namespace {
// Changes the filter and the size for one upload, as a manipulator may.
class HalveAndSharpen : public TextureManipulator {
public:
    // Registered under the hash of "halve", the name a texture's manipulator parameter must give.
    HalveAndSharpen() : TextureManipulator(NameHash("halve")) {}
    int calls = 0;
    // Runs before the upload with references to the size and pixels. A smaller width and height
    // shrink what is uploaded, and a filter set here lasts for that upload only.
    void Apply(Texture* texture, int& width, int& height, unsigned char*& pixels) override {
        ++calls;
        texture->filter = RAL::Filter_Nearest;
        width /= 2;
        height /= 2;
        (void)pixels;  // the first width × height pixels stand for the smaller image
    }
};
}  // namespace

TEST_F(TextureTest, ManipulatorsChangeOneUploadOnly) {
    HalveAndSharpen* m = new HalveAndSharpen;
    // m is still read after Add; Clear at the end removes it so that other tests see no
    // manipulator.
    TextureManipulators::Get().Add(m);
    std::vector<unsigned char> png = testfiles::EncodePNG(testfiles::Pattern(64, 32, 2), 64, 32);
    ResourceParameter p = Param("manipulator", "halve");
    Texture2D t(1);
    t.SetParameters(&p, 1);
    ASSERT_TRUE(t.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    EXPECT_EQ(m->calls, 1);
    ASSERT_EQ(uploads.size(), 1u);
    // The 64 × 32 image is halved by the manipulator to 32 × 16.
    EXPECT_EQ(uploads[0].width, 32);
    EXPECT_EQ(uploads[0].height, 16);
    EXPECT_EQ(gl.Count("glTexParameteri", GL_TEXTURE_2D) > 0, true);
    EXPECT_EQ(t.filter, RAL::Filter_Linear);  // restored after the upload
    EXPECT_EQ(t.Width(), 64);                 // the logical size is the decoded one

    Texture2D other(2);
    ASSERT_TRUE(other.LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    EXPECT_EQ(m->calls, 1);  // no manipulator named: none applied
    TextureManipulators::Get().Clear();
}

TEST_F(TextureTest, UndecodableDataFailsWithoutUploading) {
    std::vector<unsigned char> junk(200, 0x5A);
    Texture2D t(1);
    // Junk fails for all three formats, and a valid PNG fails under type 0 or 4. None of these
    // reach glTexImage2D, and the texture stays invalid.
    EXPECT_FALSE(t.LoadFromMemory(junk.data(), (unsigned)junk.size(), kPNG));
    EXPECT_FALSE(t.LoadFromMemory(junk.data(), (unsigned)junk.size(), kDDS));
    EXPECT_FALSE(t.LoadFromMemory(junk.data(), (unsigned)junk.size(), kJPEG));
    std::vector<unsigned char> png = testfiles::EncodePNG(testfiles::Pattern(4, 4, 1), 4, 4);
    EXPECT_FALSE(t.LoadFromMemory(png.data(), (unsigned)png.size(), 0));  // unknown file type
    EXPECT_FALSE(t.LoadFromMemory(png.data(), (unsigned)png.size(), 4));  // PDF
    EXPECT_TRUE(uploads.empty());
    EXPECT_FALSE(t.IsValid());
}

TEST_F(TextureTest, DestroyingReleasesTheOpenGLName) {
    std::vector<unsigned char> png = testfiles::EncodePNG(testfiles::Pattern(8, 8, 3), 8, 8);
    Texture2D* t = new Texture2D(1);
    ASSERT_TRUE(t->LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    ASSERT_TRUE(t->IsValid());
    // The name is read before ReleaseGL, so the test can check that glDeleteTextures received it
    // as args[1].
    const unsigned int name = t->GLName();
    gl.Clear();  // the capability probes of the first upload made and deleted textures too
    // ReleaseGL frees only the GL name; the object stays and can load again.
    t->ReleaseGL();
    EXPECT_FALSE(t->IsValid());
    EXPECT_EQ(gl.Count("glDeleteTextures"), 1u);
    EXPECT_EQ(gl.Last("glDeleteTextures")->args[1], name);
    // Reloading in place makes a new name for the same object.
    ASSERT_TRUE(t->LoadFromMemory(png.data(), (unsigned)png.size(), kPNG));
    EXPECT_TRUE(t->IsValid());
    // Releasing the test's reference frees the object together with the second GL name, the second
    // glDeleteTextures.
    t->Release();
    EXPECT_EQ(gl.Count("glDeleteTextures"), 2u);
}

TEST_F(TextureTest, DdsFilesGoThroughTheSamePipeline) {
    std::vector<unsigned char> dds = testfiles::Read(testfiles::Data("im_dxt5_16_mips.dds"));
    ASSERT_FALSE(dds.empty());
    ResourceParameter p = Param("filter", "bilinear2x");
    Texture2D t(1);
    t.SetParameters(&p, 1);
    // The DDS top level is 16 × 16; bilinear2x doubles it exactly as it does a decoded PNG.
    ASSERT_TRUE(t.LoadFromMemory(dds.data(), (unsigned)dds.size(), kDDS));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 32);  // the top level only, doubled
    EXPECT_EQ(uploads[0].height, 32);
    EXPECT_EQ(t.Width(), 32);
}
