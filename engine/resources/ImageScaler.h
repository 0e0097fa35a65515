#pragma once
// Resamplers of 32-bit RGBA pixel buffers, used by the texture pipeline to double an image, to
// fit it to a power-of-two size and to reduce it.
//
// Scale() fills a destination of dstW × dstH pixels from a source of srcW × srcH pixels. A null
// destination pointer makes it allocate the buffer with malloc (the caller then owns it and frees
// it with free()); a buffer it allocated itself is freed again when resampling fails.

class ImageScaler {
public:
    virtual bool Resample() = 0;
    virtual ~ImageScaler() {}
    virtual bool Scale(unsigned char*& dst, int dstW, int dstH, const unsigned char* src, int srcW, int srcH);

protected:
    const unsigned int* m_src = 0;
    unsigned int* m_dst = 0;
    int m_dstW = 0, m_dstH = 0;
    int m_srcW = 0, m_srcH = 0;
    unsigned int m_dstPixels = 0, m_srcPixels = 0;
    unsigned int m_dstBytes = 0, m_srcBytes = 0;
    float m_dstPerSrcX = 0, m_dstPerSrcY = 0;  // destination ÷ source
    float m_srcPerDstX = 0, m_srcPerDstY = 0;  // source ÷ destination
};

// Nearest pixel; an exact doubling writes every source pixel to a 2 × 2 block.
class ImageScaler_Simple : public ImageScaler {
public:
    bool Resample() override;
};

// Box average: each destination pixel averages a box of about source÷destination pixels (at
// least 2 × 2) starting at its nearest source pixel, with that pixel counted twice.
class ImageScaler_BoxAvg : public ImageScaler {
public:
    bool Resample() override;
};
