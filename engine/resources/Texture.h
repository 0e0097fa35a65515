#pragma once
// OpenGL objects of the resource layer, and the 2D texture made from an image file.
//
// A texture keeps its logical size (the decoded image's, before any power-of-two fitting or
// reduction), so drawing code works in the image's own pixels and texture coordinates 0..1 cover
// the whole image whatever was uploaded. All OpenGL work goes through RAL.

#include "engine/core/Array.h"
#include "engine/core/RefCounting.h"
#include "engine/resources/ResourceParameter.h"
#include "platform/RAL.h"

#include <stdint.h>

class FileData;

class GLObject : public RefCounting {
public:
    virtual ~GLObject() {}
    virtual void DestroyGL() = 0;              // frees the OpenGL object
    virtual void ReleaseGL() { DestroyGL(); }  // the registry's Suspend
    virtual bool IsValid() const { return m_glName != 0; }
    virtual bool CreateGL() = 0;  // makes the OpenGL object if there is none
    virtual void Bind() = 0;
    virtual void SetParameters(const ResourceParameter* /*params*/, int /*count*/) {}

    unsigned int GLName() const { return m_glName; }

protected:
    unsigned int m_glName = 0;
};

class Texture : public GLObject {
public:
    explicit Texture(uint32_t key) : m_key(key) {}
    ~Texture() override { DestroyGL(); }

    void DestroyGL() override;
    bool CreateGL() override;
    void SetParameters(const ResourceParameter* params, int count) override;

    uint32_t Key() const { return m_key; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Settings; a manipulator may change them for one upload.
    RAL::TextureFilter filter = RAL::Filter_Linear;
    RAL::TextureWrap wrap = RAL::Wrap_ClampToEdge;
    bool mipmapped = false;
    bool premultiplied = false;
    float texelScale = 1.0f;
    int upscale = 0;             // 0 none, 2 doubles the image before upload
    int reduction = 1;           // integer divisor of the uploaded size (textures of 128 and up)
    uint32_t manipulatorId = 0;  // name hash; 0 none

protected:
    uint32_t m_key;
    int m_width = 0, m_height = 0, m_depth = 0;
};

class Texture2D : public Texture {
public:
    explicit Texture2D(uint32_t key) : Texture(key) {}
    void Bind() override;

    // The whole pipeline: decode by file type (1 PNG, 2 DDS, 3 JPEG), premultiply, double,
    // fit to a power of two where OpenGL needs it, reduce, upload. False on any failure.
    bool LoadFromData(FileData* data);
    bool LoadFromMemory(const unsigned char* bytes, unsigned int size, int fileType);
    // The rest of a load from pixels already decoded (RGBA, from malloc; always taken over):
    // what LoadFromMemory does after decoding.
    bool LoadDecoded(unsigned char* pixels, int w, int h, int fileType);

    // The OpenGL size of the last upload (after power-of-two fitting and reduction).
    int UploadedWidth() const { return m_uploadedWidth; }
    int UploadedHeight() const { return m_uploadedHeight; }
    // Every texel of the last upload is opaque white: sampling it changes nothing in a colour it
    // modulates, so such an image may be drawn untextured in that colour alone.
    bool IsSolidWhite() const { return m_solidWhite; }

private:
    int m_uploadedWidth = 0, m_uploadedHeight = 0;
    bool m_solidWhite = false;
};

// Changes an image, its size and the texture's settings for one upload. Manipulators are matched
// to textures by the id that a texture's `manipulator` parameter names.
class TextureManipulator {
public:
    explicit TextureManipulator(uint32_t id) : m_id(id) {}
    virtual ~TextureManipulator() {}
    uint32_t Id() const { return m_id; }
    // pixels is a malloc'd RGBA buffer; a manipulator that replaces it frees the old one.
    virtual void Apply(Texture* texture, int& width, int& height, unsigned char*& pixels) = 0;

private:
    uint32_t m_id;
};

// The process-wide list of manipulators, empty at start; it owns what is added to it.
class TextureManipulators {
public:
    static TextureManipulators& Get();
    void Add(TextureManipulator* m) { m_list.Add(m); }
    void Clear() { m_list.Clear(); }
    // Applies every manipulator with this id, in list order.
    void Apply(uint32_t id, Texture* texture, int& width, int& height, unsigned char*& pixels);

private:
    Array<TextureManipulator*, DeletePolicy_Delete> m_list;
};

// The smallest power of two not below n (n itself when it is one); 1 for n < 1.
int NextPowerOfTwo(int n);
