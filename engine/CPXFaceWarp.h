#pragma once

#include <cstdint>
#include <utility>
#include <vector>

/// The mesh-warp engine of the expression passes: a coarse grid that stores, for every node,
/// the source position (in grid cells) shown there; brush strokes deform it and Resample
/// redraws a rectangle of a picture through it. Owned by one face-image step and used from its
/// thread only.
class CPXFaceWarp {
public:
    CPXFaceWarp() = default;
    ~CPXFaceWarp() { Reset(); }
    CPXFaceWarp(const CPXFaceWarp&) = delete;
    CPXFaceWarp& operator=(const CPXFaceWarp&) = delete;
    CPXFaceWarp(CPXFaceWarp&&) = default;
    CPXFaceWarp& operator=(CPXFaceWarp&&) = default;

    /// Releases the grids and the falloff table; the sizes stay until the next Init.
    void Reset();
    /// Builds the falloff table and the identity grid. Refused (false, engine left empty) for a
    /// grid narrower or lower than 2 nodes or a table shorter than 2 entries.
    bool Init(int gridWidth, int gridHeight, int tableLength);
    /// Moves the content along (x0, y0) to (x1, y1) by a chain of pushes, mode 0.
    void Stroke(int x0, int y0, int x1, int y1, int radius, float strength);
    /// One local deformation around (cx, cy): mode 0 move, 1 grow, 2 shrink, 3 and 4 turn.
    void Push(int cx, int cy, int dx, int dy, int radius, float strength, int mode);
    /// The grid's (source x, source y) at a position, bilinearly interpolated.
    std::pair<float, float> Lookup(float gx, float gy) const;
    /// Redraws [left, right) x [top, bottom) of destination from source through the grid; the
    /// colour bytes change, alpha stays. Refused for a pixel size other than 3 or 4 bytes.
    void Resample(const uint8_t* source, uint8_t* destination, int width, int height, int bytesPerPixel,
        int left, int right, int top, int bottom) const;
    /// 8-bit bilinear sample; one byte per pixel gives the value three times, three or four
    /// give the colour channels. Any other pixel size writes nothing.
    static void SampleBilinear(const uint8_t* pixels, int width, int height, int bytesPerPixel, float x,
        float y, uint8_t& out0, uint8_t& out1, uint8_t& out2);

    bool isReady() const { return !m_sourceX.empty() && !m_falloff.empty(); }
    int gridWidth() const { return m_gridWidth; }
    int gridHeight() const { return m_gridHeight; }
    const std::vector<float>& falloff() const { return m_falloff; }
    const std::vector<float>& sourceX() const { return m_sourceX; }
    const std::vector<float>& sourceY() const { return m_sourceY; }

private:
    std::vector<float> m_falloff;
    std::vector<float> m_sourceX;
    std::vector<float> m_sourceY;
    std::vector<float> m_scratchX;
    std::vector<float> m_scratchY;
    int m_gridWidth {0};
    int m_gridHeight {0};
};
